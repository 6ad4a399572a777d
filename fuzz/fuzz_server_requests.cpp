// The reference server's request values: form bodies and query texts as
// decoded into request parameters, the percent decoding, UTF-8 checks, the
// limited text and id readers, and the decrypter's page search.
#include <httplib.h>

#include "fuzz/FuzzInput.h"
#include "server/Api.h"
#include "server/StreamFinder.h"

using namespace tvx;
using namespace tvx::server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    const std::vector<std::string_view> parts = fuzz::SplitParts(text, 3);

    (void)PercentDecode(text, true);
    (void)PercentDecode(text, false);
    (void)IsValidUtf8(text);
    if (const auto n = ParseInteger(text)) {
        if (std::to_string(*n) != text && !(text.size() > 1 && text[0] == '+')) {
            // Leading zeros or a "-0" read the same number: only a
            // different value would be a fault.
            if (ParseInteger(std::to_string(*n)) != n) __builtin_trap();
        }
    }

    httplib::Request req;
    DecodeForm(parts[0], req.params);
    const RequestValues values(req);
    for (const char* key : {"UserId", "Token", "Name", "Id", "SongId", "URL", "Code", "page"}) {
        try {
            const std::string value = values.Text(key);
            if (!IsValidUtf8(value) || value.size() > kMaxShortText) __builtin_trap();
        } catch (const BadRequest&) {
        }
        try {
            (void)values.Required(key, kMaxLongText);
        } catch (const BadRequest&) {
        }
        try {
            (void)values.Id(key);
        } catch (const BadRequest&) {
        }
    }

    // The decrypter: a page posted back with the link it came from.
    const std::string_view page = parts.size() > 1 ? parts[1] : text;
    const std::string pageUrl = DecrypterPageUrl(parts[0]);
    (void)FindStreamAddress(page, pageUrl);
    (void)ResolveAddress(pageUrl, page.substr(0, 512));
    return 0;
}
