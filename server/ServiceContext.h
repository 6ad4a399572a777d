// What every endpoint of the catalogue server shares: the database, the
// options, the link IV and the seed of the daily key, and the JSON forms of
// streams and users as the client reads them.
//
// Threading: immutable after construction apart from the Database and the
// rate limiters, which serialise themselves; every member may be used from
// the HTTP worker threads.
#pragma once

#include <httplib.h>
#include <json/json.h>

#include <optional>
#include <string>

#include "server/Api.h"
#include "server/Database.h"
#include "server/PasswordHash.h"
#include "server/RateLimiter.h"
#include "server/ServerOptions.h"
#include "server/UpdateOffer.h"
#include "service/LinkCipher.h"

namespace tvx::server {

// Placeholder in the address of a seeded stream, replaced by the server's
// public host and port.
inline constexpr std::string_view kServerPlaceholder = "{server}";

class ServiceContext {
public:
    ServiceContext(Database& db, ServerOptions options, LinkIv iv, std::string seed);

    Database& Db() const { return db_; }
    const ServerOptions& Options() const { return options_; }
    const LinkIv& Iv() const { return iv_; }
    const std::string& Seed() const { return seed_; }
    // The update announced by the configuration; set before serving starts.
    void SetUpdateOffer(std::optional<UpdateOffer> offer) { updateOffer_ = std::move(offer); }
    const std::optional<UpdateOffer>& Offer() const { return updateOffer_; }

    // "host:port" of --public-url when given, else of the bound address
    // (127.0.0.1 for a wildcard bind); never taken from the request.
    std::string ServerAuthority(const httplib::Request& req) const;
    // "http://host:port", or --public-url when given.
    std::string BaseUrl(const httplib::Request& req) const;
    // The messaging address named in the configuration: "ws://host:ws-port".
    std::string MessagingUrl(const httplib::Request& req) const;

    // A stream object of "Streams"/"UserStreams"/"FavStreams". Daily-encrypted
    // streams carry "Encrypted": 1 and today's ciphertext in "URL";
    // password-protected ones "EncryptedPassword": 1 and their ciphertext.
    // Nothing when the address cannot be encrypted.
    std::optional<Json::Value> StreamJson(const StreamRow& stream,
                                          const httplib::Request& req) const;
    // The playable address of a stream (placeholder completed); the stored
    // ciphertext for password-protected streams.
    std::string StreamAddress(const StreamRow& stream, const httplib::Request& req) const;
    // The "User" object of a sign-in answer.
    static Json::Value UserJson(const UserRow& user);

    // The signed-in user named by "UserId" and "Token"; BadRequest otherwise.
    UserRow Authenticate(const RequestValues& values) const;

    // Sign-in attempts per client address (20 at once, one more every 3 s).
    RateLimiter& SignInsByAddress() const { return signInsByAddress_; }
    // Failed sign-ins per e-mail address (10 at once, one more every 90 s);
    // an account without any left refuses even the right password.
    RateLimiter& FailuresByAccount() const { return failuresByAccount_; }
    // Registrations per client address (10 at once, one more every minute).
    RateLimiter& RegistrationsByAddress() const { return registrationsByAddress_; }
    // A hash no account has: checked when the e-mail is unknown, so that a
    // failed sign-in takes as long whether the account exists or not.
    const PasswordHash& DecoyHash() const { return decoy_; }

private:
    Database& db_;
    ServerOptions options_;
    LinkIv iv_;
    std::string seed_;
    std::optional<UpdateOffer> updateOffer_;
    PasswordHash decoy_;
    mutable RateLimiter signInsByAddress_{20, std::chrono::seconds(3)};
    mutable RateLimiter failuresByAccount_{10, std::chrono::seconds(90)};
    mutable RateLimiter registrationsByAddress_{10, std::chrono::seconds(60)};
};

}  // namespace tvx::server
