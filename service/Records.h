// The stream record, the signed-in user record and the answer envelope.
//
// Plain values: no locking, any thread may use its own copies.
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

namespace Json {
class Value;
}

namespace tvx {

// ---- Answer envelope -------------------------------------------------------

// The outcome text of an answer: "Result" as text when it is a JSON text;
// otherwise its integer value (default 0) with 0 giving "Failed" and anything
// else "Succesed".
std::string AnswerOutcome(const Json::Value& answer);
// True unless the outcome is "Failed".
bool AnswerSucceeded(const Json::Value& answer);
// "Reason" when it is a JSON text, "Fail" when absent or of another type.
std::string AnswerReason(const Json::Value& answer);

// ---- Channel ---------------------------------------------------------------

// One stream. Text fields are UTF-16 with a capacity in code units that counts
// a terminating zero, so each holds at most capacity - 1 units; SetText
// enforces it (never splitting a surrogate pair).
struct Channel {
    enum Capacity : int {
        kAverageRating = 100,
        kCategoryImagePath = 256,
        kCategoryName = 256,
        kCode = 50,
        kLanguage = 100,
        kLastOnline = 100,
        kLikeCount = 100,
        kName = 1024,
        kPrivacy = 100,
        kRateCount = 100,
        kShowURL = 100,
        kSongId = 100,
        kType = 100,
        kURL = 1024,
        kUserName = 100,
        kViewByAll = 100,
        kPassword = 100,
    };

    QString AverageRating;
    QString CategoryImagePath;
    QString CategoryName;  // the stream editor also carries the description here
    QString Code;          // short public code; key of the thumbnail cache
    QString Language;
    QString LastOnline;
    QString LikeCount;
    QString Name;
    QString Privacy;
    QString RateCount;
    QString ShowURL;
    QString SongId;  // the stream id used by the stream requests
    QString Type;
    QString URL;               // the playable address
    std::int32_t UserId = -1;  // owner; -1 = none
    QString UserName;
    QString ViewByAll;
    QString Password;
    std::int32_t EncryptedPassword = 0;

    // `text` cut to capacity - 1 UTF-16 code units.
    static QString Bounded(const QString& text, int capacity);
    // The copy handed out for the selected stream: everything but Password.
    Channel PublicCopy() const;

    bool operator==(const Channel&) const = default;
};

// Fills `record` from one stream object (start from a new Channel). Returns
// false when the record is to be dropped: a missing owner, an owner of -1, or
// an owner text that is not a base-10 number.
bool ParseChannel(Channel& record, const Json::Value& object);

// One record as a stream object (the members WriteChannelList writes).
Json::Value ChannelToJson(const Channel& record);

// The local list form: compact {"Streams":[...]} with every member of the
// record; UserId (an integer) only when it is not 0.
std::string WriteChannelList(const std::vector<Channel>& list);
// Reads the list form back: every element of "Streams" that ParseChannel
// accepts, in order. Malformed text gives an empty list.
std::vector<Channel> ReadChannelList(const std::string& text);

// ---- UserRecord ------------------------------------------------------------

// The signed-in user; texts are UTF-8 as received. Type < 0 means nobody is
// signed in.
struct UserRecord {
    std::string Avatar, Birthday, CountryCode, Email, FacebookEmail, FacebookId, Fullname,
        LanguageCode, Nickname, NowPlayingPlaylistId, NowPlayingSongId, NowPlayingTime, Phone, Sex,
        State, Status, StatusMessage, Token;
    std::int32_t Type = -1;
    std::string UserId = "-1";

    bool SignedIn() const { return Type >= 0; }
    // Back to the signed-out state: texts empty, Type -1, UserId "-1".
    void Reset() { *this = UserRecord{}; }

    bool operator==(const UserRecord&) const = default;
};

// Updates `user` from the "User" object of a sign-in answer.
void ParseUser(UserRecord& user, const Json::Value& object);

}  // namespace tvx
