// Text from the network made safe for one log line: control bytes, bytes
// above 0x7E and backslashes become \xNN escapes, and long texts are cut
// (marked "..."), so no request can forge or flood log lines.
#pragma once

#include <string>
#include <string_view>

namespace tvx::server {

std::string LogText(std::string_view text, std::size_t maxBytes = 256);

// "2026-01-31T12:00:00Z": the UTC time stamp that starts every log line.
std::string LogTime();

}  // namespace tvx::server
