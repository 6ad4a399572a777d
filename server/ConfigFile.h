// The server's configuration file (/etc/tarvox/server.conf for the packaged
// service): INI lines "key = value" naming the long command-line options
// without their dashes ("port = 8088", "seed-demo = true"). Lines starting
// with '#' or ';' are comments; a "[server]" section header is accepted (the
// only section). Values may be quoted with "..." to keep leading or trailing
// blanks. Flags take true/false/yes/no/on/off/1/0.
//
// The file becomes command-line arguments placed before the real ones, so
// ParseServerOptions validates both alike and the command line wins.
//
// Threading: plain functions, no shared state.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "server/ServerOptions.h"

namespace tvx::server {

// Arguments equivalent to the file's settings. On failure returns nothing
// and sets `error` to "FILE:LINE: reason".
std::optional<std::vector<std::string>> ConfigFileArguments(const std::string& text,
                                                            const std::string& fileName,
                                                            std::string& error);

// Reads `path` and converts it as above; a file that cannot be read is an
// error too.
std::optional<std::vector<std::string>> ReadConfigFile(const std::string& path, std::string& error);

// What main() does before ParseServerOptions: takes "--config FILE",
// "--check-config" and "--backup FILE" out of `args` and puts the file's
// arguments in front of the rest.
struct StartupRequest {
    std::vector<std::string> args;  // for ParseServerOptions
    std::string configFile;         // empty: none read
    bool checkConfig = false;
    std::string backupFile;  // empty: serve
};
std::optional<StartupRequest> PrepareArguments(const std::vector<std::string>& args,
                                               std::string& error);

// The effective settings in the file's form, one per line, for
// --check-config. Secrets (the seed, the link IV, a password in the
// database URL) are shown as "(set)".
std::string DescribeOptions(const ServerOptions& options);

}  // namespace tvx::server
