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

#include <atomic>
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
    // The messaging address named in the configuration: --public-ws-url, else
    // "ws://host:ws-port" ("wss://" when --public-url is https://).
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

    // Sign-in attempts per client address (60 at once, one more every 3 s:
    // players behind one NAT address share it).
    RateLimiter& SignInsByAddress() const { return signInsByAddress_; }
    // Failed sign-ins per account and client address together (5 at once,
    // one more every minute): an address that keeps guessing at one account
    // is refused for that account only.
    RateLimiter& FailuresByPair() const { return failuresByPair_; }
    // Failed sign-ins per account from all addresses (10 at once, one more
    // every 90 s). An account without any left is slowed down, not locked:
    // addresses that failed on it wait, an address without failures is
    // still checked (so its owner gets in), at most one such check per
    // ChecksOfBusyAccount() period.
    RateLimiter& FailuresByAccount() const { return failuresByAccount_; }
    // Checks of an account out of failures from addresses without failures
    // (1 at once, one more every 5 s).
    RateLimiter& ChecksOfBusyAccount() const { return checksOfBusyAccount_; }
    // Registrations per client address (10 at once, one more every minute).
    RateLimiter& RegistrationsByAddress() const { return registrationsByAddress_; }
    // Crash reports per client address (20 a day, refilled evenly) and
    // their bytes (64 MiB a day), and the bytes of all addresses together
    // (1 GiB a day).
    RateLimiter& CrashReportsByAddress() const { return crashReportsByAddress_; }
    RateLimiter& CrashBytesByAddress() const { return crashBytesByAddress_; }
    RateLimiter& CrashBytesInAll() const { return crashBytesInAll_; }
    // A place among the Facebook checks waiting for the Graph host (at most
    // kFacebookChecks at once); false when none is free.
    class FacebookCheckSlot {
    public:
        explicit FacebookCheckSlot(const ServiceContext& ctx) : ctx_(ctx) {
            taken_ = ++ctx_.facebookChecks_ <= kFacebookChecks;
        }
        ~FacebookCheckSlot() { --ctx_.facebookChecks_; }
        FacebookCheckSlot(const FacebookCheckSlot&) = delete;
        FacebookCheckSlot& operator=(const FacebookCheckSlot&) = delete;
        explicit operator bool() const { return taken_; }

    private:
        const ServiceContext& ctx_;
        bool taken_ = false;
    };
    static constexpr int kFacebookChecks = 2;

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
    mutable RateLimiter signInsByAddress_{60, std::chrono::seconds(3)};
    mutable std::atomic<int> facebookChecks_{0};
    mutable RateLimiter failuresByPair_{5, std::chrono::seconds(60)};
    mutable RateLimiter failuresByAccount_{10, std::chrono::seconds(90)};
    mutable RateLimiter checksOfBusyAccount_{1, std::chrono::seconds(5)};
    mutable RateLimiter registrationsByAddress_{10, std::chrono::seconds(60)};
    static constexpr double kDaySeconds = 24 * 3600;
    static constexpr double kCrashBytesPerAddress = 64.0 * 1024 * 1024;
    static constexpr double kCrashBytesInAll = 1024.0 * 1024 * 1024;
    using Seconds = std::chrono::duration<double>;
    mutable RateLimiter crashReportsByAddress_{20, Seconds(kDaySeconds / 20)};
    mutable RateLimiter crashBytesByAddress_{kCrashBytesPerAddress,
                                             Seconds(kDaySeconds / kCrashBytesPerAddress)};
    mutable RateLimiter crashBytesInAll_{kCrashBytesInAll, Seconds(kDaySeconds / kCrashBytesInAll)};
};

}  // namespace tvx::server
