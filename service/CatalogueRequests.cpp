/*
 * Builds the catalogue query addresses (search, a user's streams, viewing reports) and reads the
 * stream arrays in their answers. Encrypted stream addresses are decrypted with the catalogue
 * LinkCipher before ParseChannel sees them.
 */
#include "service/CatalogueRequests.h"

#include <json/value.h>

#include <cstdlib>

#include "platform/json/JsonText.h"
#include "service/LinkCipher.h"
#include "service/ServiceAddresses.h"

namespace tvx {

ServiceRequest SearchStreams(const ServiceAddresses& addresses, int type, const QString& name,
                             int startIndex, int maxResult, const std::string& encrypted,
                             const std::string& deviceId) {
    // Numbers are sent as decimal text and the name as its UTF-8 bytes; BuildUrl receives the
    // parameters in this order.
    const std::string typeText = std::to_string(type);
    const std::string nameText = name.toStdString();
    const std::string start = std::to_string(startIndex);
    const std::string max = std::to_string(maxResult);
    return {kSearchStreams, BuildUrl(addresses.serviceUrl, "/pelmora/stream_v2/search_streams.php",
                                     {{"Type", typeText},
                                      {"Name", nameText},
                                      {"StartIndex", start},
                                      {"MaxResult", max},
                                      {"Encrypted", encrypted},
                                      {"DeviceID", deviceId},
                                      {"AppId", kAppId}})};
}

ServiceRequest GetUserStreams(const ServiceAddresses& addresses, const std::string& userId,
                              const std::string& token, const std::string& targetId,
                              const std::string& recentId) {
    return {kUserStreams, BuildUrl(addresses.serviceUrl, "/pelmora/stream_v2/get_streams.php",
                                   {{"UserId", userId},
                                    {"Token", token},
                                    {"TargetId", targetId},
                                    {"RecentId", recentId},
                                    {"AppId", kAppId}})};
}

ServiceRequest ReportViewing(const ServiceAddresses& addresses, const QString& songId) {
    const std::string id = songId.toStdString();
    return {kReportViewing,
            BuildUrl(addresses.serviceUrl, "/pelmora/stream_v2/update_viewing_stream.php",
                     {{"SongId", id}, {"Online", "1"}, {"AppId", kAppId}})};
}

std::vector<Channel> ReadStreamArray(const Json::Value& array, const LinkCipher& catalogueCipher) {
    std::vector<Channel> list;
    if (!array.isArray()) return list;
    for (const Json::Value& entry : array) {
        if (!entry.isObject()) continue;
        // A copy, so the decrypted URL replaces the ciphertext without changing the caller's
        // array.
        Json::Value object = entry;
        const Json::Value& flag = object["Encrypted"];
        // The flag may be text or a number: "1", "12abc" or 3 count as encrypted, while "0" or
        // "abc" do not, since strtoll reads only leading digits and gives 0 when there are none.
        bool encrypted = flag.isString() ? std::strtoll(flag.asCString(), nullptr, 10) != 0
                                         : JsonInteger(flag).value_or(0) != 0;
        if (encrypted) {
            std::optional<std::string> url = catalogueCipher.Decrypt(JsonText(object, "URL"));
            // An entry whose URL does not decrypt is dropped rather than kept with an unusable
            // address.
            if (!url) continue;
            object["URL"] = *url;
        }
        Channel channel;
        // Entries that ParseChannel rejects are skipped, so the list can be shorter than the
        // array.
        if (ParseChannel(channel, object)) list.push_back(std::move(channel));
    }
    return list;
}

}  // namespace tvx
