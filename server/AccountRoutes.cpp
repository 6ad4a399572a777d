#include <algorithm>

#include "server/EmailAddress.h"
#include "server/FacebookVerifier.h"
#include "server/Metrics.h"
#include "server/PasswordHash.h"
#include "server/Routes.h"

namespace tvx::server {

namespace {

constexpr std::size_t kMaxEmail = 254;

std::string ValidEmail(const RequestValues& values, const char* key) {
    std::string email = values.Required(key, kMaxEmail);
    auto at = email.find('@');
    bool ok = at != std::string::npos && at > 0 && at + 1 < email.size() &&
              email.find('@', at + 1) == std::string::npos &&
              std::none_of(email.begin(), email.end(),
                           [](unsigned char c) { return c <= ' ' || c == 0x7F; });
    if (!ok) throw BadRequest("The e-mail address is not valid.");
    return email;
}

std::string PasswordText(const RequestValues& values) {
    std::string md5 = values.Text("Password", 64);
    if (!IsMd5Hex(md5)) throw BadRequest("The password is not valid.");
    return md5;
}

void AnswerUser(httplib::Response& res, const UserRow& user) {
    Json::Value answer = Success();
    answer["User"] = ServiceContext::UserJson(user);
    SendJson(res, answer);
}

void LimitByAddress(RateLimiter& limiter, const std::string& address) {
    if (!limiter.Take(address)) {
        Metrics::Global().CountRejection(Rejection::RateLimit);
        throw BadRequest(
            "Too many attempts from your address. Please wait a minute and try again.");
    }
}

// Every sign-in hands out a new token for the signing-in device; the tokens
// of the account's other devices stay valid.
void AnswerNewToken(ServiceContext& ctx, httplib::Response& res, UserRow& user) {
    user.token = ctx.Db().IssueToken(user.id);
    AnswerUser(res, user);
}

// A failure takes the same work whether the e-mail is known or not. Failures
// are counted per (account, address) and per account: guessing from one
// address stops that address, and guessing from many slows the account's
// checks down without refusing its owner at an address that has not failed.
void SignInEmail(ServiceContext& ctx, const RequestValues& values, const std::string& peer,
                 httplib::Response& res) {
    std::string email = ValidEmail(values, "Email");
    std::string md5 = PasswordText(values);
    LimitByAddress(ctx.SignInsByAddress(), peer);
    const std::string account = EmailKey(email);
    const std::string pair = account + '\n' + peer;
    const char* failedHere =
        "Too many failed sign-ins for this account from your address. Please wait a few minutes "
        "and try again.";
    if (!ctx.FailuresByPair().HasLeft(pair)) throw BadRequest(failedHere);
    if (!ctx.FailuresByAccount().HasLeft(account)) {
        if (!ctx.FailuresByPair().IsFull(pair)) throw BadRequest(failedHere);
        if (!ctx.ChecksOfBusyAccount().Take(account)) {
            Metrics::Global().CountRejection(Rejection::RateLimit);
            throw BadRequest(
                "This account is receiving many sign-ins. Please try again in a few seconds.");
        }
    }
    auto user = ctx.Db().UserByEmail(email);
    bool known = user && !user->passHash.empty();
    const PasswordHash& decoy = ctx.DecoyHash();
    bool verified = VerifyPassword(md5, known ? user->passHash : decoy.hash,
                                   known ? user->passSalt : decoy.salt);
    if (!known || !verified) {
        ctx.FailuresByPair().Take(pair);
        ctx.FailuresByAccount().Take(account);
        throw BadRequest("Incorrect e-mail or password.");
    }
    AnswerNewToken(ctx, res, *user);
}

// The client sends the Facebook id it read from the Graph API and the access
// token it read it with; the Graph host must confirm that the token was
// issued to this application and belongs to that id (FacebookVerifier.h).
// The id signs in to (or creates) a Facebook account, never an e-mail
// account; the e-mail address is the one Facebook names, never the client's.
// Only a few checks wait for the Graph host at once, so a slow host holds
// few workers.
void SignInFacebook(ServiceContext& ctx, const RequestValues& values, const std::string& peer,
                    httplib::Response& res) {
    const ServerOptions& options = ctx.Options();
    if (!options.facebookLogin) throw BadRequest("Facebook sign-in is not available.");
    LimitByAddress(ctx.SignInsByAddress(), peer);
    std::string id = values.Required("FacebookId", 64);
    if (!std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        id == "0") {
        throw BadRequest("The Facebook account is not valid.");
    }
    std::string accessToken = values.Text("AccessToken", 2048);
    std::optional<FacebookIdentity> identity;
    {
        ServiceContext::FacebookCheckSlot slot(ctx);
        if (!slot) {
            Metrics::Global().CountRejection(Rejection::RateLimit);
            throw BadRequest("Facebook sign-in is busy. Please try again in a moment.");
        }
        identity = FacebookVerifier(options.facebookGraphUrl, options.facebookAppId,
                                    options.facebookAppSecret)
                       .Check(accessToken);
    }
    if (!identity || identity->id != id) {
        throw BadRequest(
            "Facebook could not confirm this sign-in. Please sign in with Facebook again.");
    }
    std::string name = values.Text("UserName", kMaxShortText);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (auto user = ctx.Db().UserByFacebookId(id)) {
            AnswerNewToken(ctx, res, *user);
            return;
        }
        UserRow user;
        user.name = name.empty() ? "Facebook user" : name;
        user.facebookId = id;
        user.type = 1;
        user.email = identity->email;
        // An e-mail address already in use stays with its account.
        if (!user.email.empty() && ctx.Db().UserByEmail(user.email)) user.email.clear();
        if (ctx.Db().CreateUser(user)) continue;  // read it back above
    }
    throw BadRequest("The Facebook account could not be signed in.");
}

void SignIn(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    RequestValues values(req);
    std::string type = values.Text("Type");
    if (type == "0") {
        SignInEmail(ctx, values, req.remote_addr, res);
    } else if (type == "1") {
        SignInFacebook(ctx, values, req.remote_addr, res);
    } else {
        throw BadRequest("Unknown sign-in type.");
    }
}

// The answer is the same whether the e-mail address is new or already has an
// account (which then stays as it was), so registration cannot be used to
// find out who has an account; both take the same work.
void Register(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    RequestValues values(req);
    if (values.Text("Type") != "0") throw BadRequest("Unknown account type.");
    LimitByAddress(ctx.RegistrationsByAddress(), req.remote_addr);
    UserRow user;
    user.email = ValidEmail(values, "Email");
    std::string md5 = PasswordText(values);
    user.name = values.Required("Nickname", kMaxShortText);
    auto hash = HashPassword(md5);
    user.passHash = hash.hash;
    user.passSalt = hash.salt;
    user.type = 0;
    ctx.Db().CreateUser(user);  // nothing when the address is taken
    SendJson(res, Success());
}

// Signs this device out: its token stops working (the other devices' stay).
void SignOut(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    RequestValues values(req);
    UserRow user = ctx.Authenticate(values);
    ctx.Db().RevokeToken(user.id, values.Text("Token"));
    SendJson(res, Success());
}

void DeleteConversation(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    RequestValues values(req);
    UserRow user = ctx.Authenticate(values);
    ctx.Db().HideConversation(user.id, values.Id("ToUserId"));
    SendJson(res, Success());
}

void DeleteMessage(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    RequestValues values(req);
    UserRow user = ctx.Authenticate(values);
    if (!ctx.Db().HideMessage(user.id, values.Id("MessageId"))) {
        throw BadRequest("The message does not exist.");
    }
    SendJson(res, Success());
}

// The page behind "Forgot your password?". This server sends no mail, so
// it cannot prove who asks: the page says how a password is reset here
// (by whoever runs the server) instead of offering a form.
void ResetPasswordPage(ServiceContext&, const httplib::Request&, httplib::Response& res) {
    res.set_content(
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
        "<title>Tarvox - Reset your password</title></head>\n<body>"
        "<h1>Reset your password</h1>\n"
        "<p>This Tarvox catalogue server sends no e-mail, so it cannot confirm a password "
        "reset by mail.</p>\n"
        "<p>Ask the person who runs this server to set a new password for your account, or "
        "register a new account with another e-mail address from the player's "
        "<em>Create Account</em> button.</p>\n"
        "</body></html>\n",
        "text/html; charset=utf-8");
}

}  // namespace

void AddAccountRoutes(httplib::Server& http, ServiceContext& ctx) {
    http.Get("/pelmora/user/login.php", Route(ctx, SignIn));
    http.Get("/pelmora/user/register_user.php", Route(ctx, Register));
    http.Get("/pelmora/user/logout.php", Route(ctx, SignOut));
    http.Get("/pelmora/user/reset_password.html", Route(ctx, ResetPasswordPage));
    http.Get("/pelmora/message/delete_conversation_by_user.php", Route(ctx, DeleteConversation));
    http.Get("/pelmora/message/delete_message_by_id.php", Route(ctx, DeleteMessage));
}

}  // namespace tvx::server
