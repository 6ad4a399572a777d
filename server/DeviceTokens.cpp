/*
 * Issues, checks and revokes per-device sign-in tokens in user_tokens, storing only each token's
 * TokenDigest, with times in seconds from time().
 */
#include "server/DeviceTokens.h"

#include <ctime>

#include "server/PasswordHash.h"

namespace tvx::server {

namespace {

std::int64_t Now() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace

std::string IssueDeviceToken(SqlConnection& c, std::int64_t user) {
    std::string token = NewToken();
    const std::int64_t now = Now();
    // All three steps run in one transaction. Expired rows of the user are purged, the new row is
    // added, and only the kMaxDevices newest ids are kept. With ten live tokens, an eleventh
    // deletes the lowest id.
    SqlTransaction tx(c);
    c.Run("DELETE FROM user_tokens WHERE user_id = ? AND expires <= ?", {user, now});
    c.Run("INSERT INTO user_tokens(user_id, token_hash, created, expires) VALUES(?, ?, ?, ?)",
          {user, TokenDigest(token), now, now + kTokenLifetimeSeconds});
    c.Run(
        "DELETE FROM user_tokens WHERE user_id = ?1 AND id NOT IN (SELECT id FROM user_tokens "
        "WHERE user_id = ?1 ORDER BY id DESC LIMIT ?2)",
        {user, static_cast<std::int64_t>(kMaxDevices)});
    tx.Commit();
    return token;
}

bool CheckDeviceToken(SqlConnection& c, std::int64_t user, const std::string& token) {
    if (token.empty()) return false;
    // The digest is looked up, so timing tells nothing about the token.
    const std::string digest = TokenDigest(token);
    auto r = c.Run("SELECT expires FROM user_tokens WHERE user_id = ? AND token_hash = ?",
                   {user, digest});
    if (r.Empty()) return false;
    const std::int64_t now = Now();
    const std::int64_t expires = r.Int(0, 0);
    if (expires <= now) return false;
    // With a 30-day lifetime, a token with 10 days left (under 15) is renewed to now plus 30 days;
    // with 20 days left, it is unchanged.
    if (expires - now < kTokenLifetimeSeconds / 2) {
        // The row is matched by digest alone, since token_hash is unique.
        c.Run("UPDATE user_tokens SET expires = ? WHERE token_hash = ?",
              {now + kTokenLifetimeSeconds, digest});
    }
    return true;
}

bool RevokeDeviceToken(SqlConnection& c, std::int64_t user, const std::string& token) {
    // An empty token is refused before any digest is taken.
    if (token.empty()) return false;
    return c.Run("DELETE FROM user_tokens WHERE user_id = ? AND token_hash = ?",
                 {user, TokenDigest(token)})
               .Changed() > 0;
}

}  // namespace tvx::server
