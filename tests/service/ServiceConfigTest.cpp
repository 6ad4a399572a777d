/*
 * Checks how one configuration answer is applied. ApplyConfig receives the raw text, its parsed
 * document, a context bundling state, settings, client, host and addresses, and a date. The tests
 * then read the results back: the saved text, the parsed fields, the client's user agent, the
 * calls recorded by a fake host, the message boxes shown, and the catalogue cipher's key. Separate
 * tests cover the byte-wise version check, how the messaging address is read, and how service
 * addresses are loaded from defaults, the settings file and the environment.
 */
#include <gtest/gtest.h>

#include "FakeService.h"
#include "platform/SettingsStore.h"
#include "platform/json/JsonText.h"
#include "service/ServiceAddresses.h"
#include "service/ServiceClient.h"
#include "service/ServiceConfig.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

using namespace std::chrono;

// Records each host call. MessagingExists turns true after the first CreateMessaging, so a second
// answer can be checked for leaving the connection alone.
class FakeHost : public ConfigHost {
public:
    bool MessagingExists() const override { return created > 0; }
    void CreateMessaging(const std::string& h, int p) override {
        ++created;
        host = h;
        port = p;
    }
    void ShowUpdateCenter() override { ++updateCenter; }
    void OpenLink(const std::string& url) override { opened.push_back(url); }
    int created = 0;
    std::string host;
    int port = 0;
    int updateCenter = 0;
    std::vector<std::string> opened;
};

// Wraps the given members in a configuration answer's "config" object with a fixed DataType.
std::string Answer(const std::string& configMembers) {
    return R"({"DataType":8,"config":{)" + configMembers + "}}";
}

// Members are built in declaration order, so state, settings, client, host and addresses all exist
// before the context that refers to them.
struct ServiceConfigTest : ::testing::Test {
    test::TempDir dir;
    std::unique_ptr<SettingsStore> settings =
        SettingsStore::OpenSettingsKey(dir.File("Tarvox.ini"));
    test::ResultReceiver view;
    ServiceClient client{&view, "http://127.0.0.1:1"};
    ServiceAddresses addresses;
    FakeHost host;
    ConfigState state;
    ConfigContext context{state, *settings, client, host, addresses};

    void SetUp() override {
        test::InstallMessageBoxRecorder();
        test::ClearMessageBoxes();
        test::SetMessageBoxAnswer(IDOK);
        addresses.serviceUrl = "http://svc.example:8088";
    }
    // The ASSERT returns only from this helper, so a test that feeds bad JSON stops applying but
    // keeps running.
    void Apply(const std::string& text, year_month_day day = LocalToday()) {
        std::optional<Json::Value> doc = ParseJsonText(text);
        ASSERT_TRUE(doc) << text;
        ApplyConfig(text, *doc, context, day);
    }
};

// Versions are compared as bytes, not as numbers. At the third character '1' sorts below '6', so
// "1.100" counts as older than "1.60", while "1.7" and "2" count as newer; an equal or empty
// version is never newer.
TEST_F(ServiceConfigTest, VersionIsComparedByteByByte) {
    EXPECT_TRUE(IsNewerVersion("1.7"));
    EXPECT_TRUE(IsNewerVersion("1.61"));
    EXPECT_TRUE(IsNewerVersion("2"));
    EXPECT_FALSE(IsNewerVersion("1.100"));
    EXPECT_FALSE(IsNewerVersion("1.60"));
    EXPECT_FALSE(IsNewerVersion(""));
}

// One answer sets every field. The empty-named member holds the messaging address, and the whole
// text is saved unchanged under "config".
TEST_F(ServiceConfigTest, AppliesTheAnswer) {
    const std::string text = Answer(
        R"("Seed":"s33d","Encrypted":"1","UpdateUrl":"http://u","version":"1.7","fbPageUrl":"http://f",)"
        R"("UpdateSha256":"00ff","market":"http://m","UserAgent":"TVX/1.60","":"ws://chat.example:9001")");
    Apply(text, year_month_day{year{2024}, month{3}, day{1}});
    EXPECT_EQ(settings->ReadText("config"), text);
    EXPECT_EQ(state.config.seed, "s33d");
    EXPECT_EQ(state.config.encrypted, "1");
    EXPECT_EQ(state.config.updateUrl, "http://u");
    EXPECT_EQ(state.config.updateSha256, "00ff");
    EXPECT_EQ(state.config.fanPageUrl, "http://f");
    EXPECT_EQ(state.config.appsUrl, "http://m");
    EXPECT_EQ(client.UserAgent(), "TVX/1.60");
    EXPECT_EQ(host.created, 1);
    EXPECT_EQ(host.host, "chat.example");
    EXPECT_EQ(host.port, 9001);
    EXPECT_EQ(host.updateCenter, 1);  // 1.7 is newer
    // The catalogue cipher carries that day's key.
    LinkCipher publisher;
    publisher.SetKey(DeriveCatalogueKey("s33d", year_month_day{year{2024}, month{3}, day{1}}));
    EXPECT_EQ(state.catalogueCipher.Decrypt(*publisher.Encrypt("http://x/y")), "http://x/y");

    // A second answer leaves the messaging connection alone.
    Apply(Answer(R"("":"ws://other:1")"));
    EXPECT_EQ(host.created, 1);
    EXPECT_EQ(host.host, "chat.example");
}

TEST_F(ServiceConfigTest, MessagingAddressRules) {
    struct Case {
        const char* members;
        const char* host;
        int port;
    } cases[] = {
        {R"("version":"1.60")", "svc.example", 8888},  // no member: the service host
        {R"("":"ws://h:9000")", "h", 9000},           {R"("":"h2:7000")", "h2", 7000},
        {R"("":"xx ws://h3:7100")", "h3", 7100},      {R"("":"ws://h4:abc")", "h4", 8888},
        {R"("":"ws://h5:99999")", "h5", 8888},        {R"("":"ws://h6:")", "h6", 8888},
        {R"("":"wss://h7:443")", "wss://h7", 443},  // TLS is kept for the connection
    };
    for (const Case& c : cases) {
        std::optional<Json::Value> doc = ParseJsonText(Answer(c.members));
        ServiceConfig config = ReadServiceConfig(*doc, "svc.example");
        EXPECT_EQ(config.messagingHost, c.host) << c.members;
        EXPECT_EQ(config.messagingPort, c.port) << c.members;
    }
}

// A manual check that finds the same version shows the up-to-date box once and clears manualCheck,
// so the second identical answer shows nothing and the update center never opens.
TEST_F(ServiceConfigTest, ManualCheckSaysUpToDateOnce) {
    state.startupConfig = Answer(R"("version":"1.60")");
    state.manualCheck = true;
    Apply(Answer(R"("version":"1.60")"));
    Apply(Answer(R"("version":"1.60")"));
    auto boxes = test::RecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Not found new version !");
    EXPECT_EQ(boxes[0].title, "Check Update");
    EXPECT_EQ(boxes[0].icon, MbIcon::Information);
    EXPECT_FALSE(state.manualCheck);
    EXPECT_EQ(host.updateCenter, 0);
}

// The "message" member is a JSON string that itself holds an object with a title, text and an
// optional button. With a button, answering OK opens the button's link.
TEST_F(ServiceConfigTest, AnnouncementShownOnceAfterItChanges) {
    const std::string message =
        R"("version":"1.60","message":"{\"title\":\"News\",\"text\":\"Hello\",\"button\":{\"title\":\"Go\",\"link\":\"http://go\"}}")";
    // First run: nothing stored yet, so the announcement shows.
    Apply(Answer(message));
    auto boxes = test::RecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, "News");
    EXPECT_EQ(boxes[0].text, "Hello");
    EXPECT_EQ(host.opened, (std::vector<std::string>{"http://go"}));  // answered OK

    // The next start with the same answer shows nothing.
    test::ClearMessageBoxes();
    // Making the startup text equal to the saved answer marks the announcement as already seen.
    state.startupConfig = settings->ReadText("config");
    Apply(Answer(message));
    EXPECT_TRUE(test::RecordedMessageBoxes().empty());

    // Without a button: a plain information box; Cancel opens nothing.
    test::SetMessageBoxAnswer(IDCANCEL);
    Apply(Answer(R"("message":"{\"title\":\"T\",\"text\":\"plain\"}")"));
    // A message that is not JSON, or is empty, shows no box, so the only box recorded is the plain
    // one. Cancel on a box without a button opens nothing more.
    Apply(Answer(R"("message":"not json")"));
    Apply(Answer(R"("message":"")"));
    boxes = test::RecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "plain");
    EXPECT_EQ(host.opened.size(), 1u);
}

// A "Failed" result does not stop the configuration from being applied: the user agent is set and
// messaging is created.
TEST_F(ServiceConfigTest, FailedResultIsStillApplied) {
    Apply(R"({"DataType":8,"Result":"Failed","config":{"UserAgent":"UA"}})");
    EXPECT_EQ(client.UserAgent(), "UA");
    EXPECT_EQ(host.created, 1);
}

// With no settings and no variables the defaults apply. Settings then override them, with the
// trailing slash trimmed and LinkIv read as 16 hex bytes. The environment overrides both, and the
// variables are cleared afterwards so later tests start from the defaults.
TEST(ServiceAddresses, DefaultsSettingsAndEnvironment) {
    test::TempDir dir;
    auto settings = SettingsStore::OpenSettingsKey(dir.File("Tarvox.ini"));
    unsetenv("TARVOX_SERVICE_URL");
    unsetenv("TARVOX_CONFIG_URL");
    ServiceAddresses a = LoadServiceAddresses(settings.get());
    EXPECT_EQ(a.serviceUrl, "http://127.0.0.1:8088");
    EXPECT_EQ(a.configUrl, "http://127.0.0.1:8088");
    EXPECT_EQ(a.ServiceHost(), "127.0.0.1");
    EXPECT_EQ(a.linkIv, kDefaultLinkIv);

    settings->WriteText("ServiceUrl", "http://svc.example:9/");
    settings->WriteText("ConfigUrl", "http://cfg.example");
    settings->WriteText("LinkIv", "000102030405060708090a0b0c0d0e0f");
    a = LoadServiceAddresses(settings.get());
    EXPECT_EQ(a.serviceUrl, "http://svc.example:9");
    EXPECT_EQ(a.configUrl, "http://cfg.example");
    EXPECT_EQ(a.ServiceHost(), "svc.example");
    EXPECT_EQ(a.linkIv[15], 0x0f);

    setenv("TARVOX_SERVICE_URL", "http://127.0.0.1:1234", 1);
    setenv("TARVOX_CONFIG_URL", "http://127.0.0.1:4321", 1);
    a = LoadServiceAddresses(settings.get());
    EXPECT_EQ(a.serviceUrl, "http://127.0.0.1:1234");
    EXPECT_EQ(a.configUrl, "http://127.0.0.1:4321");
    unsetenv("TARVOX_SERVICE_URL");
    unsetenv("TARVOX_CONFIG_URL");
}

}  // namespace
}  // namespace tvx
