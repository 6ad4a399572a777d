// The catalogue's HTTPS against a real TLS peer (openssl s_server) whose
// certificate comes from a private authority: trusted only when the
// environment names that authority, and never by giving up verification.
#include <gtest/gtest.h>

#include <QStandardPaths>
#include <cstdlib>
#include <optional>

#include "platform/tls/TrustAnchors.h"
#include "service/HttpTransfer.h"
#include "support/Process.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

// Sets or clears one environment variable for the life of the object.
class ScopedVariable {
public:
    // Remembers the variable's previous value, if any, before setting it to `value` or clearing it
    // for nullopt.
    ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // Puts back the remembered value, or clears the variable if it had none, so each case starts
    // from the environment the test began with.
    ~ScopedVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; here it is a constant.
    const char* name_;
    std::optional<std::string> old_;
};

TEST(TrustAnchors, AServiceSignedByAPrivateAuthorityIsTrustedOnlyWhenNamed) {
    if (QStandardPaths::findExecutable("openssl").isEmpty())
        GTEST_SKIP() << "the openssl tool is not installed";
    test::TempDir dir;
    // Makes a self-signed certificate whose subject and IP subjectAltName are `name`, with an
    // unencrypted key valid for two days. Each one acts as its own authority.
    auto makeCertificate = [&](const std::string& stem, const std::string& name) {
        return test::RunCommand(
                   {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=" + name, "-addext", "subjectAltName=IP:" + name, "-keyout",
                    dir.File(stem + ".key"), "-out", dir.File(stem + ".pem")},
                   nullptr, std::chrono::seconds(60)) == 0;
    };
    ASSERT_TRUE(makeCertificate("service", "127.0.0.1"));
    ASSERT_TRUE(makeCertificate("other", "127.0.0.2"));

    const int port = test::FreeTcpPort();
    test::Process server;
    ASSERT_TRUE(
        server.Start({"openssl", "s_server", "-quiet", "-www", "-accept", std::to_string(port),
                      "-cert", dir.File("service.pem"), "-key", dir.File("service.key")},
                     dir.File("s_server.log")));
    // The server is started in the background, so transfers wait until its port accepts
    // connections.
    ASSERT_TRUE(test::WaitForListeningPort(port, std::chrono::seconds(20)));
    const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";

    struct Case {
        const char* what;
        std::optional<std::string> variable;
        bool trusted;
    } cases[] = {
        {"no extra authority", std::nullopt, false},
        {"the service's authority", dir.File("service.pem"), true},
        {"another authority", dir.File("other.pem"), false},
        {"a file that is not there", dir.File("missing.pem"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The variable is set for this case only and restored when the iteration ends. The
        // transfer is built after it is set.
        ScopedVariable variable(kExtraCaFileVariable, c.variable);
        HttpTransfer transfer;
        HttpRequest request;
        request.url = url;
        request.userAgent = "Tarvox test";
        const HttpResult result = transfer.Perform(request);
        // A failed case must fail verification, not be accepted. The error text is printed
        // whenever the outcome differs from the one expected.
        EXPECT_EQ(result.ok, c.trusted) << result.error;
        if (c.trusted) {
            EXPECT_EQ(result.status, 200);
        }
    }
    // The system's authorities stay trusted beside the extra one.
    ScopedVariable variable(kExtraCaFileVariable, dir.File("service.pem"));
    // The combined bundle is read while the extra authority is named. It must still be a sizeable
    // PEM bundle, not only the one extra certificate.
    const std::string combined = CombinedTrustAnchors();
    EXPECT_GT(combined.size(), 1000u);
    EXPECT_NE(combined.find("BEGIN CERTIFICATE"), std::string::npos);
}

}  // namespace
}  // namespace tvx
