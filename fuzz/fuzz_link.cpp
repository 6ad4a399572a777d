// Link input: classification, live links, the decrypter link grammar,
// Base64, IVs, and decryption with the catalogue key and with a password.
#include <QString>

#include "fuzz/FuzzInput.h"
#include "service/LinkCipher.h"
#include "service/LinkResolution.h"

using namespace tvx;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    const std::vector<std::string_view> parts = fuzz::SplitParts(text, 3);
    const std::string_view link = parts[0];
    const std::string_view second = parts.size() > 1 ? parts[1] : std::string_view{};

    const QString qlink = QString::fromUtf8(link.data(), static_cast<qsizetype>(link.size()));
    switch (ClassifyLink(qlink)) {
        case LinkPath::Live:
            (void)ResolveLiveLink(qlink);
            break;
        case LinkPath::Decrypter:
            (void)ResolveDecrypterLink(qlink);
            break;
        case LinkPath::Direct:
            break;
    }
    const DecrypterLink parsed = DecrypterLink::Parse(link);
    (void)parsed.StageOneUrl();
    (void)parsed.StageOneBody();
    (void)DecrypterStageTwoBody(second, link, link);

    (void)ParseLinkIv(link);
    if (const auto decoded = Base64Decode(link)) {
        // Unused low bits before "=" may be set in what is accepted, so the
        // text need not come back; the bytes must.
        if (Base64Decode(Base64Encode(*decoded)) != decoded) __builtin_trap();
    }

    static const LinkCipher cipher = [] {
        LinkCipher c;
        c.SetKey(DeriveCatalogueKey("fuzz-seed",
                                    std::chrono::year_month_day{std::chrono::year{2026} / 1 / 1}));
        return c;
    }();
    if (const auto plain = cipher.Decrypt(link)) {
        // A decryption encrypts back to something that decrypts the same.
        const auto again = cipher.Encrypt(*plain);
        if (!again || cipher.Decrypt(*again) != plain) __builtin_trap();
    }
    (void)DecryptWithPassword(
        qlink, QString::fromUtf8(second.data(), static_cast<qsizetype>(second.size())));
    return 0;
}
