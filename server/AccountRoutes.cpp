#include <algorithm>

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

std::string Lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void LimitByAddress(RateLimiter& limiter, const std::string& address) {
    if (!limiter.Take(address)) {
        Metrics::Global().CountRejection(Rejection::RateLimit);
        throw BadRequest(
            "Too many attempts from your address. Please wait a minute and try again.");
    }
}

// Every sign-in hands out a new token; the previous one stops working.
void AnswerNewToken(ServiceContext& ctx, httplib::Response& res, UserRow& user) {
    user.token = NewToken();
    ctx.Db().SetToken(user.id, user.token);
    AnswerUser(res, user);
}

// A failure takes the same work whether the e-mail is known or not, and is
// counted against the e-mail address.
void SignInEmail(ServiceContext& ctx, const RequestValues& values, const std::string& peer,
                 httplib::Response& res) {
    std::string email = ValidEmail(values, "Email");
    std::string md5 = PasswordText(values);
    LimitByAddress(ctx.SignInsByAddress(), peer);
    const std::string account = Lowercase(email);
    if (!ctx.FailuresByAccount().HasLeft(account)) {
        throw BadRequest(
            "Too many failed sign-ins for this account. Please wait a few minutes and try again.");
    }
    auto user = ctx.Db().UserByEmail(email);
    bool known = user && !user->passHash.empty();
    const PasswordHash& decoy = ctx.DecoyHash();
    bool verified = VerifyPassword(md5, known ? user->passHash : decoy.hash,
                                   known ? user->passSalt : decoy.salt);
    if (!known || !verified) {
        ctx.FailuresByAccount().Take(account);
        throw BadRequest("Incorrect e-mail or password.");
    }
    AnswerNewToken(ctx, res, *user);
}

// The client sends the Facebook id it read from the Graph API and the access
// token it read it with; the Graph host must confirm that the token belongs
// to that id. The id signs in to (or creates) a Facebook account, never an
// e-mail account.
void SignInFacebook(ServiceContext& ctx, const RequestValues& values, const std::string& peer,
                    httplib::Response& res) {
    if (!ctx.Options().facebookLogin) throw BadRequest("Facebook sign-in is not available.");
    LimitByAddress(ctx.SignInsByAddress(), peer);
    std::string id = values.Required("FacebookId", 64);
    if (!std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        id == "0") {
        throw BadRequest("The Facebook account is not valid.");
    }
    std::string accessToken = values.Text("AccessToken", 2048);
    if (FacebookVerifier(ctx.Options().facebookGraphUrl).IdOf(accessToken) != id) {
        throw BadRequest(
            "Facebook could not confirm this sign-in. Please sign in with Facebook again.");
    }
    std::string name = values.Text("UserName", kMaxShortText);
    std::string email = values.Text("FacebookEmail", kMaxEmail);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (auto user = ctx.Db().UserByFacebookId(id)) {
            AnswerNewToken(ctx, res, *user);
            return;
        }
        UserRow user;
        user.name = name.empty() ? "Facebook user" : name;
        user.facebookId = id;
        user.token = NewToken();
        user.type = 1;
        user.email = email;
        // An e-mail address already in use stays with its account.
        if (!email.empty() && ctx.Db().UserByEmail(email)) user.email.clear();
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
    user.token = NewToken();
    user.type = 0;
    if (ctx.Db().UserByEmail(user.email) || !ctx.Db().CreateUser(user)) {
        throw BadRequest("This e-mail address is already registered.");
    }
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
    http.Get("/pelmora/user/reset_password.html", Route(ctx, ResetPasswordPage));
    http.Get("/pelmora/message/delete_conversation_by_user.php", Route(ctx, DeleteConversation));
    http.Get("/pelmora/message/delete_message_by_id.php", Route(ctx, DeleteMessage));
}

}  // namespace tvx::server
