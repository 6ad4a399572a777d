/*
 * Builds ServiceRequest values for a signed-in user's stream, rating, report and message actions.
 * Each function converts its QString arguments to std::string and hands them, with the user's
 * UserId and Token, to BuildUrl under addresses.serviceUrl with a fixed path, so every value is
 * percent-encoded in a fixed key order. AddStream and UpdateStream share EditStream and differ
 * only in kind, path and one key/value pair. The functions only return a value; none of them sends
 * or queues anything.
 */
#include "service/StreamRequests.h"

#include "service/LinkCipher.h"
#include "service/Records.h"
#include "service/ServiceAddresses.h"

namespace tvx {
namespace {

// Shared by AddStream and UpdateStream. typeKey/typeValue fill the sixth query pair, CategoryId is
// always "0" and AppId is kAppId. Any Channel fields not listed here are not sent.
ServiceRequest EditStream(int kind, const char* path, const char* typeKey,
                          const std::string& typeValue, const ServiceAddresses& addresses,
                          const UserCredentials& user, const Channel& stream) {
    // Every value is percent-encoded, so the address's own "&" travels as
    // %26 and reaches the service intact.
    const std::string name = stream.Name.toStdString();
    // The Description value is taken from the record's CategoryName. Named strings keep the
    // string_views in the initializer list pointing at live data while BuildUrl runs.
    const std::string description = stream.CategoryName.toStdString();
    const std::string url = stream.URL.toStdString();
    const std::string privacy = stream.Privacy.toStdString();
    const std::string language = stream.Language.toStdString();
    const std::string showUrl = stream.ShowURL.toStdString();
    // An empty record password yields an empty Password value.
    const std::string password = StreamPasswordValue(stream.Password);
    return {kind, BuildUrl(addresses.serviceUrl, path,
                           {{"Name", name},
                            {"Description", description},
                            {"URL", url},
                            {"UserId", user.userId},
                            {"Privacy", privacy},
                            {typeKey, typeValue},
                            {"Language", language},
                            {"ShowURL", showUrl},
                            {"CategoryId", "0"},
                            {"Password", password},
                            {"Token", user.token},
                            {"AppId", kAppId}})};
}

}  // namespace

std::string StreamPasswordValue(const QString& password) {
    // The key is derived only for a non-empty password, so "no password" is sent as an empty value
    // rather than as a key derived from an empty string.
    return password.isEmpty() ? std::string() : DerivePasswordKey(password.toStdString());
}

ServiceRequest AddStream(const ServiceAddresses& addresses, const UserCredentials& user,
                         const Channel& stream) {
    // Type "0" fills the varying pair for a new stream.
    return EditStream(kAddStream, "/pelmora/stream_v2/add_stream.php", "Type", "0", addresses, user,
                      stream);
}

ServiceRequest UpdateStream(const ServiceAddresses& addresses, const UserCredentials& user,
                            const Channel& stream) {
    // For an update, the varying pair is StreamId, taken from the record's SongId. It replaces
    // Type, and the rest of the query is identical to AddStream.
    return EditStream(kUpdateStream, "/pelmora/stream_v2/update_streams.php", "StreamId",
                      stream.SongId.toStdString(), addresses, user, stream);
}

ServiceRequest DeleteStream(const ServiceAddresses& addresses, const UserCredentials& user,
                            const QString& streamId) {
    // The converted id is held in a named string so the string_view BuildUrl receives stays valid.
    const std::string id = streamId.toStdString();
    return {
        kDeleteStream,
        BuildUrl(
            addresses.serviceUrl, "/pelmora/stream_v2/delete_stream.php",
            {{"UserId", user.userId}, {"Token", user.token}, {"StreamId", id}, {"AppId", kAppId}})};
}

ServiceRequest LikeStream(const ServiceAddresses& addresses, const UserCredentials& user,
                          const QString& songId, bool like) {
    const std::string id = songId.toStdString();
    // Like is sent as "1" when adding and "0" when removing. There is no other value.
    return {kLikeStream, BuildUrl(addresses.serviceUrl, "/pelmora/stream_v2/like_stream.php",
                                  {{"UserId", user.userId},
                                   {"Token", user.token},
                                   {"SongId", id},
                                   {"Like", like ? "1" : "0"},
                                   {"AppId", kAppId}})};
}

ServiceRequest GetUserRating(const ServiceAddresses& addresses, const UserCredentials& user,
                             const QString& songId) {
    const std::string id = songId.toStdString();
    return {
        kUserRating,
        BuildUrl(
            addresses.serviceUrl, "/pelmora/stream_v2/get_rating_of_stream_by_user.php",
            {{"UserId", user.userId}, {"Token", user.token}, {"SongId", id}, {"AppId", kAppId}})};
}

ServiceRequest RateStream(const ServiceAddresses& addresses, const UserCredentials& user,
                          const QString& songId, int rate, const QString& comment) {
    const std::string id = songId.toStdString();
    // The rate is clamped to 0..5 before formatting: -2 sends "0", 7 sends "5" and 3 sends "3".
    const std::string rateText = std::to_string(rate < 0 ? 0 : (rate > 5 ? 5 : rate));
    const std::string commentText = comment.toStdString();
    return {kRateStream, BuildUrl(addresses.serviceUrl, "/pelmora/stream_v2/rate_stream.php",
                                  {{"UserId", user.userId},
                                   {"Token", user.token},
                                   {"SongId", id},
                                   {"Rate", rateText},
                                   {"Comment", commentText},
                                   {"AppId", kAppId}})};
}

ServiceRequest ReportStream(const ServiceAddresses& addresses, const UserCredentials& user,
                            const QString& channelId, const QString& reason) {
    const std::string id = channelId.toStdString();
    const std::string reasonText = reason.toStdString();
    // Unlike the stream_v2 requests, this one uses the channel_v2 path, starts with Type=0 and
    // sends no AppId. The channel id is passed as ChannelId.
    return {kReportStream, BuildUrl(addresses.serviceUrl, "/pelmora/channel_v2/report_channel.php",
                                    {{"Type", "0"},
                                     {"UserId", user.userId},
                                     {"Token", user.token},
                                     {"ChannelId", id},
                                     {"Reason", reasonText}})};
}

ServiceRequest DeleteConversation(const ServiceAddresses& addresses, const UserCredentials& user,
                                  const std::string& toUserId) {
    // toUserId is already a std::string, so it goes to BuildUrl without conversion.
    return {kDeleteConversation,
            BuildUrl(addresses.serviceUrl, "/pelmora/message/delete_conversation_by_user.php",
                     {{"Type", "0"},
                      {"UserId", user.userId},
                      {"Token", user.token},
                      {"ToUserId", toUserId}})};
}

ServiceRequest DeleteMessage(const ServiceAddresses& addresses, const UserCredentials& user,
                             const std::string& messageId) {
    // messageId is used as given; an empty id is still sent as "MessageId=".
    return {kDeleteMessage,
            BuildUrl(addresses.serviceUrl, "/pelmora/message/delete_message_by_id.php",
                     {{"Type", "0"},
                      {"UserId", user.userId},
                      {"Token", user.token},
                      {"MessageId", messageId}})};
}

}  // namespace tvx
