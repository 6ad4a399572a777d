// Catalogue queries: search, the user's streams, viewing reports, and the
// reading of the stream arrays they answer with. Pure functions; any thread.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "service/Records.h"
#include "service/ServiceRequest.h"

namespace Json {
class Value;
}

namespace tvx {

struct ServiceAddresses;
class LinkCipher;

inline constexpr int kSearchPageSize = 50;
// A search answer with at least this many streams shows "Load More".
inline constexpr int kLoadMoreThreshold = kSearchPageSize - 10;

// Kind 1. GET /pelmora/stream_v2/search_streams.php with Type, Name,
// StartIndex, MaxResult, Encrypted, DeviceID, AppId in that order.
ServiceRequest SearchStreams(const ServiceAddresses& addresses, int type, const QString& name,
                             int startIndex, int maxResult, const std::string& encrypted,
                             const std::string& deviceId);

// Kind 12. GET /pelmora/stream_v2/get_streams.php with UserId, Token,
// TargetId, RecentId, AppId.
ServiceRequest GetUserStreams(const ServiceAddresses& addresses, const std::string& userId,
                              const std::string& token, const std::string& targetId,
                              const std::string& recentId = "-1");

// Kind 15. GET /pelmora/stream_v2/update_viewing_stream.php with SongId,
// Online (always 1), AppId.
ServiceRequest ReportViewing(const ServiceAddresses& addresses, const QString& songId);

// Reads one "Streams", "UserStreams" or "FavStreams" array: entries marked
// "Encrypted" (non-zero) have their "URL" decrypted with `catalogueCipher`
// first and are skipped when it does not decrypt; then each is parsed with
// ParseChannel and dropped records are skipped. A value that is not an array
// gives an empty list.
std::vector<Channel> ReadStreamArray(const Json::Value& array, const LinkCipher& catalogueCipher);

// True when a search answer of `count` streams shows the "Load More" row.
constexpr bool ShowsLoadMore(int count) {
    return count >= kLoadMoreThreshold;
}

}  // namespace tvx
