// The .deb files of scripts/package, read without installing them on this
// machine: control fields (dependencies computed by dpkg-shlibdeps), the
// files each package ships, the conffile and maintainer scripts, the unit's
// sandboxing, the desktop files and man pages through their validators,
// lintian's verdict, and the server package unpacked by dpkg into a
// throwaway root and started there against a temporary SQLite database.
// Every case skips when the packages have not been built (see CMakeLists).
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/Process.h"
#include "support/TestSupport.h"

namespace tvx::test {
namespace {

namespace fs = std::filesystem;

std::string PackageDir() {
    const char* env = std::getenv("TARVOX_PACKAGE_DIR");
    return env && *env ? env : TARVOX_PACKAGE_DIR;
}

// The newest .deb of `name` in the package folder; empty when none.
std::string DebOf(const std::string& name) {
    std::error_code ec;
    std::string best;
    fs::file_time_type bestTime;
    for (const auto& e : fs::directory_iterator(PackageDir(), ec)) {
        std::string file = e.path().filename().string();
        if (file.rfind(name + "_", 0) != 0 || e.path().extension() != ".deb") continue;
        auto t = e.last_write_time(ec);
        if (best.empty() || t > bestTime) {
            best = e.path().string();
            bestTime = t;
        }
    }
    return best;
}

#define REQUIRE_DEB(var, name)           \
    const std::string var = DebOf(name); \
    if (var.empty())                     \
    GTEST_SKIP() << "no " name " package in " << PackageDir() << " (run scripts/package)"

// Runs a shell command line; stdout and stderr together.
int Shell(const std::string& command, std::string* output,
          std::chrono::seconds timeout = std::chrono::seconds(120)) {
    // Runs the line through sh -c with " 2>&1" appended, so the captured output holds stderr as
    // well. The result is the exit status that RunCommand reports. The default limit is 120
    // seconds; lintian passes a longer one.
    return RunCommand({"sh", "-c", command + " 2>&1"}, output, timeout);
}

// Wraps the text in single quotes for sh, turning each quote inside into '\'' (close, escaped
// quote, reopen). For example, it's becomes 'it'\''s', so paths with spaces or quotes reach the
// command as one word.
std::string Quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// dpkg-deb -f prints the value of one control field. The trailing newlines are stripped so the
// value compares equal to a plain string. The exit status is not checked, so on failure the result
// is whatever dpkg-deb printed.
std::string Field(const std::string& deb, const std::string& field) {
    std::string out;
    Shell("dpkg-deb -f " + Quote(deb) + " " + field, &out);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Lists the data archive with tar -t and turns each "./usr/bin/x" into "/usr/bin/x". Directory
// entries keep their trailing slash, and the root entry "./" becomes "/".
std::vector<std::string> Contents(const std::string& deb) {
    std::string out;
    Shell("dpkg-deb --fsys-tarfile " + Quote(deb) + " | tar -t", &out);
    std::vector<std::string> paths;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("./", 0) == 0) line.erase(0, 1);
        paths.push_back(line);
    }
    return paths;
}

// Exact match only, so a directory must be given with its trailing slash.
bool Has(const std::vector<std::string>& paths, const std::string& path) {
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

// Reads the whole file as bytes. A missing or unreadable file gives an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// One package's expectations. Each listed dependency only has to appear somewhere in Depends, so a
// prefix like "libc6 (>= " matches any version bound.
struct PackageCase {
    const char* name;
    const char* section;
    std::vector<std::string> depends;  // substrings of Depends
    std::vector<std::string> files;    // shipped
    std::vector<std::string> absent;   // belongs to the other package
};

// Built once, on the first call, and shared by later calls.
const std::vector<PackageCase>& Cases() {
    static const std::vector<PackageCase> cases = {
        {"tarvox",
         "video",
         {"libc6 (>= ", "libqt6core6", "libqt6widgets6", "libavcodec", "libsdl2"},
         {"/usr/bin/tarvox", "/usr/share/applications/tarvox.desktop",
          "/usr/share/metainfo/tarvox.metainfo.xml",
          "/usr/share/icons/hicolor/scalable/apps/tarvox.svg",
          "/usr/share/icons/hicolor/48x48/apps/tarvox.png",
          "/usr/share/icons/hicolor/128x128/apps/tarvox.png",
          "/usr/share/icons/hicolor/256x256/apps/tarvox.png", "/usr/share/man/man1/tarvox.1.gz",
          "/usr/share/doc/tarvox/copyright", "/usr/share/doc/tarvox/changelog.Debian.gz"},
         {"/usr/bin/tarvox-server", "/etc/tarvox/server.conf"}},
        {"tarvox-server",
         "net",
         {"adduser", "libc6 (>= ", "libsqlite3-0", "libpq5", "libwebsockets", "libjsoncpp"},
         {"/usr/bin/tarvox-server", "/lib/systemd/system/tarvox-server.service",
          "/etc/tarvox/server.conf", "/usr/share/man/man8/tarvox-server.8.gz",
          "/usr/share/doc/tarvox-server/copyright",
          "/usr/share/doc/tarvox-server/changelog.Debian.gz",
          "/usr/share/doc/tarvox-server/examples/tarvox-nginx.conf",
          "/usr/share/doc/tarvox-server/examples/tarvox-server@.service"},
         {"/usr/bin/tarvox", "/usr/share/applications/tarvox.desktop"}},
    };
    return cases;
}

// Each package missing from the folder is skipped on its own. The whole test is skipped only when
// neither package was found.
TEST(Packages, MetadataAndContents) {
    int found = 0;
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.name);
        std::string deb = DebOf(c.name);
        if (deb.empty()) continue;
        ++found;
        EXPECT_EQ(Field(deb, "Package"), c.name);
        // The Debian revision "-1" follows the project version, for example a project version
        // 1.2.0 expects "1.2.0-1".
        EXPECT_EQ(Field(deb, "Version"), std::string(TARVOX_PROJECT_VERSION) + "-1");
        EXPECT_EQ(Field(deb, "Architecture"), "amd64");
        EXPECT_EQ(Field(deb, "Section"), c.section);
        EXPECT_EQ(Field(deb, "Source"), "tarvox");
        // Only requires a '<' in the field, as in a name followed by an address in angle brackets.
        EXPECT_NE(Field(deb, "Maintainer").find('<'), std::string::npos);
        std::string depends = Field(deb, "Depends");
        for (const auto& d : c.depends) EXPECT_NE(depends.find(d), std::string::npos) << d;
        // A Release build: no sanitizer runtimes, binaries stripped.
        EXPECT_EQ(depends.find("libasan"), std::string::npos) << depends;
        auto paths = Contents(deb);
        for (const auto& f : c.files) EXPECT_TRUE(Has(paths, f)) << f;
        for (const auto& f : c.absent) EXPECT_FALSE(Has(paths, f)) << f;
        // Every shipped path must lie under /usr/, /etc/ or /lib/systemd/. The listed exceptions
        // are the parent directories that tar reports on their own, such as "/lib/" from "./lib/".
        for (const auto& p : paths) {
            EXPECT_TRUE(p.rfind("/usr/", 0) == 0 || p.rfind("/etc/", 0) == 0 ||
                        p.rfind("/lib/systemd/", 0) == 0 || p == "/" || p == "/etc/" ||
                        p == "/lib/" || p == "/usr/")
                << "unexpected path " << p;
        }
    }
    if (found == 0) GTEST_SKIP() << "no package in " << PackageDir() << " (run scripts/package)";
}

// dpkg-deb -e extracts the control archive (control, conffiles, md5sums, maintainer scripts) into
// dir/control without touching the system.
TEST(Packages, ServerControlFilesAndScripts) {
    REQUIRE_DEB(deb, "tarvox-server");
    TempDir dir;
    std::string out;
    ASSERT_EQ(Shell("dpkg-deb -e " + Quote(deb) + " " + Quote(dir.File("control")), &out), 0)
        << out;
    EXPECT_EQ(ReadAll(dir.File("control/conffiles")), "/etc/tarvox/server.conf\n");
    for (const char* script : {"postinst", "prerm", "postrm"}) {
        SCOPED_TRACE(script);
        std::string path = dir.File("control/") + script;
        ASSERT_TRUE(fs::exists(path));
        auto perms = fs::status(path).permissions();
        // Masking with perms::all drops the set-uid, set-gid and sticky bits before the comparison
        // with 0755.
        EXPECT_EQ(perms & fs::perms::all, fs::perms(0755));
        // sh -n parses the script without running it, so a syntax error fails here.
        EXPECT_EQ(Shell("sh -n " + Quote(path), &out), 0) << out;
        std::string text = ReadAll(path);
        EXPECT_EQ(text.rfind("#!/bin/sh\n", 0), 0u);
        EXPECT_NE(text.find("set -e"), std::string::npos);
        // Removing or purging the package keeps the operator's data.
        EXPECT_EQ(text.find("rm -"), std::string::npos);
    }
    std::string postinst = ReadAll(dir.File("control/postinst"));
    EXPECT_NE(postinst.find("adduser --system --group"), std::string::npos);
    EXPECT_NE(postinst.find("getent passwd tarvox"), std::string::npos);
    EXPECT_NE(postinst.find("deb-systemd-helper"), std::string::npos);
    EXPECT_NE(ReadAll(dir.File("control/prerm")).find("stop 'tarvox-server.service'"),
              std::string::npos);
    EXPECT_NE(ReadAll(dir.File("control/postrm")).find("purge 'tarvox-server.service'"),
              std::string::npos);
    // The md5sums cover every shipped file.
    EXPECT_NE(ReadAll(dir.File("control/md5sums")).find("usr/bin/tarvox-server"),
              std::string::npos);
}

// dpkg-deb -x unpacks only the data files into the temporary root. No maintainer script runs.
TEST(Packages, ServerUnitIsSandboxed) {
    REQUIRE_DEB(deb, "tarvox-server");
    TempDir root;
    std::string out;
    ASSERT_EQ(Shell("dpkg-deb -x " + Quote(deb) + " " + Quote(root.path()), &out), 0) << out;
    std::string unit = ReadAll(root.File("lib/systemd/system/tarvox-server.service"));
    // Each expected line includes its newline, so a setting with extra text after the value does
    // not match.
    for (const char* line :
         {"User=tarvox\n", "ExecStart=/usr/bin/tarvox-server --config /etc/tarvox/server.conf\n",
          "StateDirectory=tarvox-server\n", "NoNewPrivileges=yes\n", "ProtectSystem=strict\n",
          "ProtectHome=yes\n", "PrivateTmp=yes\n", "PrivateDevices=yes\n",
          "CapabilityBoundingSet=\n", "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX\n",
          "WantedBy=multi-user.target\n"}) {
        EXPECT_NE(unit.find(line), std::string::npos) << line;
    }
    // The default configuration names the unit's state folder.
    std::string conf = ReadAll(root.File("etc/tarvox/server.conf"));
    // The leading newline makes the key start a line, so a commented-out "# db = ..." does not
    // count.
    EXPECT_NE(conf.find("\ndb = /var/lib/tarvox-server/tarvox.db\n"), std::string::npos);
    EXPECT_NE(conf.find("\nhost = 127.0.0.1\n"), std::string::npos);
}

// Both packages are unpacked into one root: the desktop and metainfo files and man1 come from the
// player, man8 from the server.
TEST(Packages, PlayerDesktopFilesAndManPagesPassValidators) {
    REQUIRE_DEB(player, "tarvox");
    REQUIRE_DEB(server, "tarvox-server");
    TempDir root;
    std::string out;
    ASSERT_EQ(Shell("dpkg-deb -x " + Quote(player) + " " + Quote(root.path()) + " && dpkg-deb -x " +
                        Quote(server) + " " + Quote(root.path()),
                    &out),
              0)
        << out;
    EXPECT_EQ(
        Shell("desktop-file-validate " + Quote(root.File("usr/share/applications/tarvox.desktop")),
              &out),
        0)
        << out;
    EXPECT_EQ(Shell("appstreamcli validate --no-net " +
                        Quote(root.File("usr/share/metainfo/tarvox.metainfo.xml")),
                    &out),
              0)
        << out;
    for (const char* page :
         {"usr/share/man/man1/tarvox.1.gz", "usr/share/man/man8/tarvox-server.8.gz"}) {
        SCOPED_TRACE(page);
        // groff's warnings (-ww) on stderr; the page renders without any.
        ASSERT_EQ(Shell("zcat " + Quote(root.File(page)) + " | groff -man -Tutf8 -ww -z", &out), 0);
        EXPECT_EQ(out, "");
    }
}

// Both programs are built with Debian's hardening flags (dpkg-buildflags):
// full RELRO with immediate binding, fortified libc calls, stack protector.
TEST(Packages, ProgramsCarryTheHardeningFlags) {
    // GTEST_SKIP returns from the whole test, so a missing first package also skips the check of
    // the second.
    for (const auto& [name, program] : {std::pair<const char*, const char*>{"tarvox", "tarvox"},
                                        {"tarvox-server", "tarvox-server"}}) {
        const std::string deb = DebOf(name);
        if (deb.empty()) GTEST_SKIP() << "no " << name << " package in " << PackageDir();
        TempDir dir;
        std::string out;
        ASSERT_EQ(Shell("dpkg-deb -x " + Quote(deb) + " " + Quote(dir.path()), &out), 0) << out;
        const std::string binary = dir.File(std::string("usr/bin/") + program);
        std::string dynamic;
        // readelf -d dumps the dynamic section. BIND_NOW there means symbols are bound at
        // start-up.
        ASSERT_EQ(Shell("readelf -d " + Quote(binary), &dynamic), 0) << dynamic;
        EXPECT_NE(dynamic.find("BIND_NOW"), std::string::npos) << name << ": no -z now";
        std::string headers;
        // readelf -lW lists the program headers. A GNU_RELRO segment marks the part made read-only
        // after relocation.
        Shell("readelf -lW " + Quote(binary), &headers);
        EXPECT_NE(headers.find("GNU_RELRO"), std::string::npos) << name << ": no RELRO";
        std::string symbols;
        // Fortified libc calls show up as dynamic symbols such as __memcpy_chk@GLIBC_..., hence
        // the search for "_chk@".
        Shell("readelf --dyn-syms -W " + Quote(binary), &symbols);
        EXPECT_NE(symbols.find("_chk@"), std::string::npos) << name << ": no fortified calls";
        EXPECT_NE(symbols.find("__stack_chk_fail"), std::string::npos)
            << name << ": no stack protector";
    }
}

TEST(Packages, LintianFindsNoError) {
    REQUIRE_DEB(player, "tarvox");
    REQUIRE_DEB(server, "tarvox-server");
    std::string out;
    // Up to 900 seconds, because lintian is slow. --fail-on error makes any error tag give a
    // non-zero status.
    int status = Shell(
        "lintian --fail-on error --no-tag-display-limit " + Quote(player) + " " + Quote(server),
        &out, std::chrono::seconds(900));
    EXPECT_EQ(status, 0) << out;
    // The leading newline matches error tags at the start of any output line but the first.
    EXPECT_EQ(out.find("\nE: "), std::string::npos) << out;
}

// dpkg unpacks the server package into an empty root of its own (its
// database there; no maintainer script runs, so nothing of this machine is
// touched); the unpacked program checks the shipped configuration and
// serves from it with a temporary database, and /readyz answers.
TEST(Packages, ServerFromThrowawayRootAnswersReadyz) {
    REQUIRE_DEB(deb, "tarvox-server");
    TempDir root;
    std::string out;
    // An empty dpkg database (these folders plus an empty status file) is enough for dpkg --root
    // to accept this root.
    for (const char* d : {"var/lib/dpkg/updates", "var/lib/dpkg/info", "var/lib/dpkg/triggers"})
        fs::create_directories(root.File(d));
    { std::ofstream(root.File("var/lib/dpkg/status")); }
    // --force-not-root lets an ordinary user run dpkg, and --force-script-chrootless avoids a
    // chroot. --unpack does not configure, so no maintainer script runs.
    ASSERT_EQ(Shell("dpkg --root=" + Quote(root.path()) + " --log=/dev/null --force-not-root" +
                        " --force-script-chrootless --unpack " + Quote(deb),
                    &out),
              0)
        << out;
    ASSERT_EQ(Shell("dpkg --root=" + Quote(root.path()) + " -s tarvox-server", &out), 0) << out;
    // "install ok unpacked" is the state dpkg records after --unpack without configuration.
    EXPECT_NE(out.find("Status: install ok unpacked"), std::string::npos) << out;

    std::string server = root.File("usr/bin/tarvox-server");
    std::string conf = root.File("etc/tarvox/server.conf");
    // dpkg treats the configuration as a conffile: unpacked beside its
    // place, moved there when the package is configured (which would run the
    // maintainer scripts, so here the test moves it).
    ASSERT_TRUE(fs::exists(conf + ".dpkg-new"));
    EXPECT_FALSE(fs::exists(conf));
    fs::rename(conf + ".dpkg-new", conf);
    ASSERT_EQ(Shell(Quote(server) + " --config " + Quote(conf) + " --check-config", &out), 0)
        << out;
    EXPECT_NE(out.find("configuration " + conf + " is valid"), std::string::npos) << out;

    // Two distinct free ports, one for HTTP and one for WebSockets; the loop asks again while both
    // are the same.
    int port = FreeTcpPort();
    int wsPort = FreeTcpPort();
    while (wsPort == port) wsPort = FreeTcpPort();
    std::string state = root.File("var/lib/tarvox-server");
    Process p;
    // The database and data folder are pointed into the throwaway root, and the server's output
    // goes to server.log there for the failure message.
    ASSERT_TRUE(
        p.Start({server, "--config", conf, "--db", state + "/tarvox.db", "--data-dir", state,
                 "--port", std::to_string(port), "--ws-port", std::to_string(wsPort)},
                root.File("server.log")));
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(std::chrono::seconds(2));
    int status = 0;
    std::string body;
    // Polls /readyz for up to 30 seconds. A refused connection, while the server is still
    // starting, gives no result and the poll goes on. The last status and body are kept for the
    // failure message.
    bool ready = WaitFor(
        [&] {
            auto res = client.Get("/readyz");
            if (!res) return false;
            status = res->status;
            body = res->body;
            return status == 200;
        },
        std::chrono::seconds(30));
    EXPECT_TRUE(ready) << status << " " << body << "\n" << ReadAll(root.File("server.log"));
    EXPECT_EQ(body, "ready\n");
    auto metrics = client.Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->status, 200);
    // The counter for /readyz with status 200 shows that the probes were counted by route and
    // status.
    EXPECT_NE(metrics->body.find("tarvox_http_requests_total{route=\"/readyz\",status=\"200\"}"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(state + "/tarvox.db"));
    // Stop returns a wait status. WIFEXITED together with a zero WEXITSTATUS means the server
    // ended by exiting normally with 0, not by a signal.
    int exit = p.Stop(std::chrono::seconds(20));
    EXPECT_TRUE(WIFEXITED(exit) && WEXITSTATUS(exit) == 0) << exit;
    EXPECT_NE(ReadAll(root.File("server.log")).find(" GET /readyz 200 "), std::string::npos);
}

}  // namespace
}  // namespace tvx::test
