#include "service/RecentChannels.h"

#include <json/value.h>

#include <optional>

#include "platform/settings/RecentFile.h"

namespace tvx {

// Connects the Recent file to stream records. LoadRecent and SaveRecent do the file work, while
// these lambdas convert each element with ParseChannel or ChannelToJson, and elements that fail to
// parse are dropped.
std::vector<Channel> LoadRecentChannels(const QString& path) {
    return LoadRecent<Channel>(path, [](const Json::Value& element) -> std::optional<Channel> {
        Channel channel;
        if (!ParseChannel(channel, element)) return std::nullopt;
        return channel;
    });
}

bool SaveRecentChannels(const QString& path, const std::vector<Channel>& list) {
    return SaveRecent(path, list, [](const Channel& channel) { return ChannelToJson(channel); });
}

}  // namespace tvx
