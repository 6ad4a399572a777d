// Sign-in tokens, one per signed-in device. A sign-in hands the client a new
// random token (64 hexadecimal digits, "Token" in the answer's "User", as
// before); the database keeps only its SHA-256 (TokenDigest) with an expiry,
// in user_tokens(id, user_id -> users.id, token_hash UNIQUE, created,
// expires), times in seconds since 1970. Signing in on one device leaves the
// other devices' tokens valid; an account keeps at most kMaxDevices, the
// oldest going first. A token is renewed for a full lifetime when it is used
// with less than half of it left, so a device in use stays signed in.
//
// Threading: plain functions on the caller's connection.
#pragma once

#include <cstdint>
#include <string>

#include "server/SqlConnection.h"

namespace tvx::server {

inline constexpr std::int64_t kTokenLifetimeSeconds = 30LL * 24 * 3600;
inline constexpr int kMaxDevices = 10;

// Creates and stores a new token of `user`; returns it in clear (the only
// time it exists in clear).
std::string IssueDeviceToken(SqlConnection& c, std::int64_t user);
// Whether `token` is a valid, unexpired token of `user` (renewing it when due).
bool CheckDeviceToken(SqlConnection& c, std::int64_t user, const std::string& token);
// Ends `token` of `user` (sign-out); false when it was not valid.
bool RevokeDeviceToken(SqlConnection& c, std::int64_t user, const std::string& token);

}  // namespace tvx::server
