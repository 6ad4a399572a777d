/*
 * Checks how account credentials are hashed, saved, restored and used for sign-in.
 * PersistCredentials writes the signed-in account to the settings and the secret store and updates
 * the caller's `stored` copy. LoadCredentials reads both back, and ForgetEmailCredentials clears
 * the e-mail pair. AutoSignIn chooses a request from what is stored, and HandleFacebookProfile
 * turns a profile answer into an outcome and a request. Each test gets a fresh fixture over a
 * temporary settings file, so nothing carries over between tests.
 */
#include <gtest/gtest.h>

#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "platform/json/JsonText.h"
#include "platform/settings/SettingsNames.h"
#include "service/AccountRequests.h"
#include "service/ServiceAddresses.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

struct AccountTest : ::testing::Test {
    test::TempDir dir;
    std::unique_ptr<SettingsStore> settings =
        SettingsStore::OpenSettingsKey(dir.File("Tarvox.ini"));
    // Members are initialised in declaration order, so `settings` must stay above this line: the
    // secret store is opened over *settings.
    std::unique_ptr<SecretStore> secrets = SecretStore::Open(*settings, false);
    ServiceAddresses addresses;
};

TEST_F(AccountTest, PasswordHashIsLowercaseMd5) {
    // Fixed digests pin the exact lowercase hex form; for the non-ASCII password only the
    // 32-character length is checked.
    EXPECT_EQ(PasswordHash("secret"), "5eb65d433a752f20d1da4eb86c784c8a");
    EXPECT_EQ(PasswordHash(""), "d47674ac2c7e54972b55dccb0338e717");
    EXPECT_EQ(PasswordHash(QString::fromUtf8("pässword")).size(), 32u);
}

TEST_F(AccountTest, PersistenceRule) {
    Credentials stored = LoadCredentials(*settings, *secrets);
    EXPECT_EQ(stored, Credentials{});

    // An e-mail sign-in stores the e-mail account.
    Credentials current{"a@b.c", PasswordHash("pw"), "", ""};
    // Returns true when something was written and brings `stored` up to date, which is why the
    // identical second call below returns false.
    EXPECT_TRUE(PersistCredentials(current, stored, *settings, *secrets));
    EXPECT_EQ(LoadCredentials(*settings, *secrets), current);
    // The "pass" setting must never hold the plain password.
    EXPECT_NE(settings->ReadText("pass"), "pw");
    // The same again stores nothing.
    EXPECT_FALSE(PersistCredentials(current, stored, *settings, *secrets));

    // A Facebook sign-in stores the Facebook account and empties "pass".
    Credentials facebook{"f@b.c", PasswordHash("pw"), "1001", "Ann"};
    EXPECT_TRUE(PersistCredentials(facebook, stored, *settings, *secrets));
    Credentials loaded = LoadCredentials(*settings, *secrets);
    // The Facebook pair is stored without the password hash, even though `facebook` carried one.
    EXPECT_EQ(loaded, (Credentials{"f@b.c", "", "1001", "Ann"}));
    EXPECT_EQ(stored, loaded);

    // Signing out empties "email" and "pass" only.
    ForgetEmailCredentials(stored, *settings, *secrets);
    loaded = LoadCredentials(*settings, *secrets);
    EXPECT_EQ(loaded, (Credentials{"", "", "1001", "Ann"}));
}

// The two stored pairs exclude each other: whichever account signed in last
// is the one remembered, and signing out forgets only the e-mail account.
TEST_F(AccountTest, EmailAndFacebookPairsExcludeEachOther) {
    struct Step {
        const char* what;
        Credentials signedIn;  // empty: sign out
        Credentials expected;  // what the settings hold afterwards
        std::string storedPass;
    };
    // A fixed 32-character hex value used as an opaque stored hash.
    const std::string hash = "5f4dcc3b5aa765d61d8327deb882cf99";
    const Step steps[] = {
        {"e-mail sign-in",
         {"me@example.org", hash, "", ""},
         {"me@example.org", hash, "", ""},
         hash},
        {"Facebook sign-in keeps its e-mail",
         {"1234567890@facebook.com", hash, "1234567890", "J\xC3\xBCrgen"},
         {"1234567890@facebook.com", "", "1234567890", "J\xC3\xBCrgen"},
         ""},
        {"e-mail sign-in empties the Facebook pair",
         {"me@example.org", "abc", "", ""},
         {"me@example.org", "abc", "", ""},
         "abc"},
        {"sign-out", {}, {"", "", "", ""}, ""},
    };
    // One `stored` value is threaded through all steps, so each step is judged against what the
    // step before it persisted.
    Credentials stored = LoadCredentials(*settings, *secrets);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // An all-empty `signedIn` marks the sign-out step; every other step signs in.
        if (step.signedIn == Credentials{})
            ForgetEmailCredentials(stored, *settings, *secrets);
        else
            EXPECT_TRUE(PersistCredentials(step.signedIn, stored, *settings, *secrets));
        EXPECT_EQ(LoadCredentials(*settings, *secrets), step.expected);
        EXPECT_EQ(stored, step.expected);
        // The hash lives in the secret store under settings::kPass. It is empty after the Facebook
        // sign-in and after sign-out.
        EXPECT_EQ(secrets->Read(settings::kPass), step.storedPass);
    }
}

TEST_F(AccountTest, AutomaticSignInDecision) {
    const Credentials email{"a@b.c", "h", "", ""};
    const Credentials facebook{"f@b.c", "", "1001", "Ann"};
    const Credentials facebookNoMail{"", "", "1001", "Ann"};
    const Credentials both{"a@b.c", "h", "1001", "Ann"};

    // Reduces AutoSignIn's answer to its request kind, with -1 meaning no request was built.
    auto kindOf = [&](const Credentials& c, bool autoLogin, bool signedIn) {
        std::optional<ServiceRequest> r = AutoSignIn(addresses, c, autoLogin, signedIn);
        return r ? r->kind : -1;
    };
    EXPECT_EQ(kindOf(email, true, false), kSignInEmail);
    EXPECT_EQ(kindOf(facebook, true, false), kSignInFacebook);
    // With both pairs present, the e-mail sign-in wins.
    EXPECT_EQ(kindOf(both, true, false), kSignInEmail);
    // A Facebook id without an e-mail gives no request.
    EXPECT_EQ(kindOf(facebookNoMail, true, false), -1);
    // Turning off automatic sign-in, or being signed in already, gives no request even for a
    // complete e-mail pair.
    EXPECT_EQ(kindOf(email, false, false), -1);
    EXPECT_EQ(kindOf(email, true, true), -1);
    EXPECT_EQ(kindOf(Credentials{}, true, false), -1);
    EXPECT_NE(AutoSignIn(addresses, facebook, true, false)->text.find("FacebookId=1001"),
              std::string::npos);
}

TEST_F(AccountTest, FacebookProfileAnswer) {
    Credentials current;
    auto handle = [&](const char* json) {
        // The parse result is dereferenced unchecked, so every literal passed here must be valid
        // JSON.
        return HandleFacebookProfile(addresses, *ParseJsonText(json), current);
    };
    // An "error" object gives Error; a profile without an "id" gives NoAccount.
    EXPECT_EQ(handle(R"({"error":{"message":"bad"}})").kind, FacebookProfileOutcome::Error);
    EXPECT_EQ(handle(R"({"name":"Nobody"})").kind, FacebookProfileOutcome::NoAccount);

    FacebookProfileOutcome noMail = handle(R"({"id":"1001","name":"Ann"})");
    ASSERT_EQ(noMail.kind, FacebookProfileOutcome::SignIn);
    // With no "email" in the profile, `current` gets the placeholder built from the id. The
    // request then carries it percent-encoded, with "@" as "%40".
    EXPECT_EQ(current.email, FacebookPlaceholderEmail("1001"));
    EXPECT_NE(noMail.request.text.find("FacebookEmail=1001%40facebook.com&UserName=Ann&"),
              std::string::npos);

    FacebookProfileOutcome full = handle(R"({"id":"1002","name":"Bo","email":"bo@x.y"})");
    EXPECT_EQ(full.request.kind, kSignInFacebook);
    EXPECT_EQ(current.email, "bo@x.y");
    EXPECT_EQ(current.facebookId, "1002");
    // The token the profile was read with goes along, for the server to check.
    FacebookProfileOutcome withToken =
        HandleFacebookProfile(addresses, *ParseJsonText(R"({"id":"1003"})"), current, "EAAt0k");
    EXPECT_NE(withToken.request.text.find("&FacebookId=1003&AccessToken=EAAt0k"), std::string::npos)
        << withToken.request.text;
}

}  // namespace
}  // namespace tvx
