/*
 * Prepares the update file the server offers for download: the source is copied into the downloads
 * folder under a sanitized name, and that copy is hashed with SHA-256 through OpenSSL's EVP
 * interface. PrepareUpdateOffer calls OfferName for the name, copies the file unless the source
 * already is the target, then runs FileSha256 on the target, so the digest always describes the
 * served copy.
 */
#include "server/UpdateOffer.h"

#include <openssl/evp.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/identity/Digest.h"

namespace tvx::server {
namespace {

// Keeps letters, digits, '.', '-' and '_' from the last path component and turns every other byte
// into '_', then drops leading dots and caps the length at 100; for example "my app?.zip" gives
// "my_app_.zip", and "..." gives an empty name, which the caller rejects.
std::string OfferName(const std::filesystem::path& file) {
    std::string name;
    for (char c : file.filename().string()) {
        bool keep = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
        name.push_back(keep ? c : '_');
    }
    name.erase(0, name.find_first_not_of('.'));
    if (name.size() > 100) name.resize(100);
    return name;
}

// The SHA-256 of a file, read in pieces; empty when it cannot be read.
std::string FileSha256(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!in || !md || EVP_DigestInit_ex(md.get(), EVP_sha256(), nullptr) != 1) return {};
    char buffer[65536];
    while (in) {
        in.read(buffer, sizeof buffer);
        if (in.gcount() > 0 &&
            EVP_DigestUpdate(md.get(), buffer, static_cast<std::size_t>(in.gcount())) != 1)
            return {};
    }
    if (!in.eof()) return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(md.get(), digest, &size) != 1) return {};
    return HexLower(digest, size);
}

}  // namespace

std::optional<UpdateOffer> PrepareUpdateOffer(const std::string& file, const std::string& version,
                                              const std::string& downloadDir, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        error = "--offer-update: not a file: " + file;
        return std::nullopt;
    }
    UpdateOffer offer;
    offer.fileName = OfferName(file);
    offer.version = version;
    if (offer.fileName.empty()) {
        error = "--offer-update: the file needs a name that is not only dots: " + file;
        return std::nullopt;
    }
    fs::create_directories(downloadDir, ec);
    const fs::path target = fs::path(downloadDir) / offer.fileName;
    // When the source already is the target there is nothing to copy; when the target does not
    // exist yet, equivalent gives false with `ec` set and the copy goes ahead.
    if (!fs::equivalent(file, target, ec)) {
        fs::remove(target, ec);  // never write through a link left there
        if (!fs::copy_file(file, target, fs::copy_options::overwrite_existing, ec)) {
            error = "--offer-update: cannot copy " + file + " to " + target.string() + ": " +
                    ec.message();
            return std::nullopt;
        }
    }
    offer.sha256 = FileSha256(target);
    if (offer.sha256.empty()) {
        error = "--offer-update: cannot read " + target.string();
        return std::nullopt;
    }
    return offer;
}

}  // namespace tvx::server
