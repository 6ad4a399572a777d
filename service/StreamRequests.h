// Stream management requests of a signed-in user. Pure functions; any thread.
#pragma once

#include <QString>
#include <string>

#include "service/ServiceRequest.h"

namespace tvx {

struct ServiceAddresses;
struct Channel;

// The signed-in user's UserId and Token, sent with every request below.
struct UserCredentials {
    std::string userId;
    std::string token;
};

// The value sent as a stream's Password: DerivePasswordKey of the record's
// Password, or empty when it has none.
std::string StreamPasswordValue(const QString& password);

// Kind 17. Name, Description (the record's CategoryName), URL, UserId,
// Privacy, Type=0, Language, ShowURL, CategoryId=0, Password, Token, AppId.
ServiceRequest AddStream(const ServiceAddresses& addresses, const UserCredentials& user,
                         const Channel& stream);
// Kind 18. As AddStream with StreamId (the record's SongId) in place of Type.
ServiceRequest UpdateStream(const ServiceAddresses& addresses, const UserCredentials& user,
                            const Channel& stream);
// Kind 14. UserId, Token, StreamId, AppId.
ServiceRequest DeleteStream(const ServiceAddresses& addresses, const UserCredentials& user,
                            const QString& streamId);
// Kind 13. UserId, Token, SongId, Like (1 add, 0 remove), AppId.
ServiceRequest LikeStream(const ServiceAddresses& addresses, const UserCredentials& user,
                          const QString& songId, bool like);
// Kind 20. UserId, Token, SongId, AppId.
ServiceRequest GetUserRating(const ServiceAddresses& addresses, const UserCredentials& user,
                             const QString& songId);
// Kind 19. UserId, Token, SongId, Rate ("0" to "5"), Comment, AppId.
ServiceRequest RateStream(const ServiceAddresses& addresses, const UserCredentials& user,
                          const QString& songId, int rate, const QString& comment);
// Kind 21. Type=0, UserId, Token, ChannelId, Reason (no AppId).
ServiceRequest ReportStream(const ServiceAddresses& addresses, const UserCredentials& user,
                            const QString& channelId, const QString& reason);
// Kind 23. Type=0, UserId, Token, ToUserId.
ServiceRequest DeleteConversation(const ServiceAddresses& addresses, const UserCredentials& user,
                                  const std::string& toUserId);
// Kind 24. Type=0, UserId, Token, MessageId.
ServiceRequest DeleteMessage(const ServiceAddresses& addresses, const UserCredentials& user,
                             const std::string& messageId);

}  // namespace tvx
