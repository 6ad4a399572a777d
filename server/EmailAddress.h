// The one form of an e-mail address under which accounts are stored, looked
// up and rate-limited, the same whichever database holds them.
//
// ASCII letters are compared without case. Of the other characters only
// those whose Unicode case mapping lands on an ASCII letter are folded (İ and
// ı to i, ſ to s and the Kelvin sign to k), so that no
// case variant names an account other than the one its ASCII spelling names;
// every other character is compared as written. Nothing here depends on the
// process's locale or the database's collation.
//
// Threading: a pure function.
#pragma once

#include <string>
#include <string_view>

namespace tvx::server {

std::string EmailKey(std::string_view email);

}  // namespace tvx::server
