/*
 * Finds the PEM file named by the environment variable and appends it to the system bundle. It
 * checks that the file exists, is regular and is readable before using it. A failure is written to
 * stderr only once per process.
 */
#include "platform/tls/TrustAnchors.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tvx {
namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // Testing the stream after the read makes a file that cannot be opened give an empty string.
    return in ? text.str() : std::string();
}

}  // namespace

std::string ExtraTrustAnchorsFile() {
    const char* name = std::getenv(kExtraCaFileVariable);
    if (!name || !*name) return {};
    struct stat st {};
    if (::stat(name, &st) == 0 && S_ISREG(st.st_mode) && ::access(name, R_OK) == 0) return name;
    // The static atomic flag lets only the first failing call, on any thread, print the message.
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true))
        std::fprintf(stderr, "%s names no readable file: %s\n", kExtraCaFileVariable, name);
    return {};
}

std::string CombinedTrustAnchors() {
    const std::string extra = ExtraTrustAnchorsFile();
    if (extra.empty()) return {};
    std::string pem = ReadAll(kSystemCaBundle);
    // The added line feed keeps the last system certificate's END line and the extra file's first
    // BEGIN line from running together on one line.
    if (!pem.empty() && pem.back() != '\n') pem += '\n';
    return pem + ReadAll(extra);
}

}  // namespace tvx
