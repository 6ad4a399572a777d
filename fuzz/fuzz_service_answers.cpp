// Service answers: the answer envelope, the configuration, stream records
// (lists, with encrypted addresses) and user records, as the client reads
// them from the catalogue service.
#include <json/value.h>

#include "fuzz/FuzzInput.h"
#include "platform/json/JsonText.h"
#include "service/CatalogueRequests.h"
#include "service/LinkCipher.h"
#include "service/Records.h"
#include "service/ServiceConfig.h"

using namespace tvx;

namespace {

std::vector<Channel> WithoutUserZero(std::vector<Channel> list) {
    std::erase_if(list, [](const Channel& c) { return c.UserId == 0; });
    return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::AsText(data, size);
    // The stored stream list is read from its own text.
    (void)ReadChannelList(std::string(text));

    const std::optional<Json::Value> answer = ParseJsonText(text);
    if (!answer) return 0;
    (void)AnswerOutcome(*answer);
    (void)AnswerSucceeded(*answer);
    (void)AnswerReason(*answer);

    const ServiceConfig config = ReadServiceConfig(*answer, "127.0.0.1");
    (void)IsNewerVersion(config.version);

    static const LinkCipher cipher = [] {
        LinkCipher c;
        c.SetKey(DeriveCatalogueKey("fuzz-seed",
                                    std::chrono::year_month_day{std::chrono::year{2026} / 1 / 1}));
        return c;
    }();
    for (const char* key : {"Data", "Streams", "data"}) {
        if (!answer->isObject()) break;
        const std::vector<Channel> list = ReadStreamArray((*answer)[key], cipher);
        // What was read writes and reads back unchanged, apart from records of
        // user 0: their UserId is not written, so they do not come back.
        if (!list.empty() && ReadChannelList(WriteChannelList(list)) != WithoutUserZero(list))
            __builtin_trap();
    }
    (void)ReadStreamArray(*answer, cipher);

    if (answer->isObject()) {
        Channel channel;
        if (ParseChannel(channel, *answer)) {
            (void)ChannelToJson(channel);
            (void)channel.PublicCopy();
        }
        UserRecord user;
        ParseUser(user, *answer);
        for (const char* key : {"Data", "User", "user"}) {
            const Json::Value& inner = (*answer)[key];
            if (inner.isObject()) ParseUser(user, inner);
        }
    }
    return 0;
}
