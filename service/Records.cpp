/*
 * Converts between JSON and the service's records. The answer envelope's Result is read as text or
 * as a number. Stream records are read and written through tables of member pointers, so
 * ParseChannel and ChannelToJson visit the same keys in the same order, with text cut to each
 * field's capacity. User records accept text or numbers for most fields, and channel lists are
 * wrapped in an object under "Streams".
 */
#include "service/Records.h"

#include <json/value.h>

#include <charconv>
#include <limits>

#include "platform/json/JsonText.h"

namespace tvx {
namespace {

// A whole base-10 integer text (optional sign) that fits 32 bits.
std::optional<std::int32_t> ParseDecimal32(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    // A leading '+' is skipped because from_chars accepts only '-'. A lone "+" then leaves nothing
    // and fails the begin == end test.
    if (begin != end && *begin == '+') ++begin;
    std::int32_t value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // Trailing characters or out-of-range values fail: "12x" and "3000000000" both give nothing.
    if (ec != std::errc() || ptr != end || begin == end) return std::nullopt;
    return value;
}

// Looks up `key` and stores it into `field` when it is a JSON text.
void ReadField(QString& field, const Json::Value& object, const char* key, int capacity,
               const char* fallback = "") {
    // An absent key reads as the fallback text, which overwrites the field. A present value that
    // is not text leaves the field as it was.
    const Json::Value& value = object.isMember(key) ? object[key] : Json::Value(fallback);
    if (!value.isString()) return;
    field = Channel::Bounded(QString::fromStdString(value.asString()), capacity);
}

struct TextField {
    const char* key;
    QString Channel::*field;
    int capacity;
};

// Text members in record order, split where the integers come between.
const TextField kLeadingFields[] = {
    {"AverageRating", &Channel::AverageRating, Channel::kAverageRating},
    {"CategoryImagePath", &Channel::CategoryImagePath, Channel::kCategoryImagePath},
    {"CategoryName", &Channel::CategoryName, Channel::kCategoryName},
    {"Code", &Channel::Code, Channel::kCode},
    {"Language", &Channel::Language, Channel::kLanguage},
    {"LastOnline", &Channel::LastOnline, Channel::kLastOnline},
    {"LikeCount", &Channel::LikeCount, Channel::kLikeCount},
    {"Name", &Channel::Name, Channel::kName},
    {"Privacy", &Channel::Privacy, Channel::kPrivacy},
    {"RateCount", &Channel::RateCount, Channel::kRateCount},
    {"ShowURL", &Channel::ShowURL, Channel::kShowURL},
    {"SongId", &Channel::SongId, Channel::kSongId},
    {"Type", &Channel::Type, Channel::kType},
    {"URL", &Channel::URL, Channel::kURL},
};
const TextField kMiddleFields[] = {
    {"UserName", &Channel::UserName, Channel::kUserName},
    {"ViewByAll", &Channel::ViewByAll, Channel::kViewByAll},
};
const TextField kPassword = {"Password", &Channel::Password, Channel::kPassword};

}  // namespace

// ---- Envelope --------------------------------------------------------------

std::string AnswerOutcome(const Json::Value& answer) {
    // A text Result is returned as it stands. Otherwise a nonzero integer counts as success, while
    // zero, null, an absent key or a value JsonInteger cannot read gives "Failed".
    const Json::Value& result = answer.isObject() ? answer["Result"] : Json::Value::nullSingleton();
    if (result.isString()) return result.asString();
    std::optional<std::int64_t> number = JsonInteger(result);
    return number.value_or(0) == 0 ? "Failed" : "Succesed";
}

bool AnswerSucceeded(const Json::Value& answer) {
    // Any outcome text other than "Failed", including unknown strings, counts as success.
    return AnswerOutcome(answer) != "Failed";
}

std::string AnswerReason(const Json::Value& answer) {
    return JsonText(answer, "Reason", "Fail");
}

// ---- Channel ---------------------------------------------------------------

QString Channel::Bounded(const QString& text, int capacity) {
    // The capacity includes a terminator, so at most capacity-1 UTF-16 units are kept, and a cut
    // that would leave a lone high surrogate drops it too. For example, capacity 5 gives limit 4,
    // and if unit 3 is a high surrogate only 3 units remain.
    int limit = capacity - 1;
    if (text.size() <= limit) return text;
    if (limit > 0 && text.at(limit - 1).isHighSurrogate()) --limit;
    return text.left(limit);
}

Channel Channel::PublicCopy() const {
    Channel copy = *this;
    copy.Password.clear();
    return copy;
}

bool ParseChannel(Channel& record, const Json::Value& object) {
    if (!object.isObject()) return false;
    for (const TextField& f : kLeadingFields)
        ReadField(record.*f.field, object, f.key, f.capacity,
                  f.field == &Channel::AverageRating ? "0" : "");

    // An absent UserId reads as "-1" and so rejects the record. Text must be a whole 32-bit
    // decimal and a number must fit 32 bits, and -1 in either form rejects the record. Any other
    // type stores -1 and keeps the record.
    const Json::Value userId = object.isMember("UserId") ? object["UserId"] : Json::Value("-1");
    if (userId.isString()) {
        std::optional<std::int32_t> id = ParseDecimal32(userId.asString());
        if (!id || *id == -1) return false;
        record.UserId = *id;
    } else if (IsJsonInteger(userId)) {
        std::optional<std::int64_t> id = JsonInteger(userId);
        if (*id == -1 || *id < std::numeric_limits<std::int32_t>::min() ||
            *id > std::numeric_limits<std::int32_t>::max())
            return false;
        record.UserId = static_cast<std::int32_t>(*id);
    } else {
        record.UserId = -1;
    }

    for (const TextField& f : kMiddleFields) ReadField(record.*f.field, object, f.key, f.capacity);
    // EncryptedPassword is stored only when it is an integer within 32 bits; otherwise the field
    // keeps its previous value.
    const Json::Value& encrypted = object["EncryptedPassword"];
    if (IsJsonInteger(encrypted)) {
        std::int64_t v = *JsonInteger(encrypted);
        if (v >= std::numeric_limits<std::int32_t>::min() &&
            v <= std::numeric_limits<std::int32_t>::max())
            record.EncryptedPassword = static_cast<std::int32_t>(v);
    }
    ReadField(record.Password, object, kPassword.key, kPassword.capacity);
    return true;
}

Json::Value ChannelToJson(const Channel& c) {
    Json::Value o(Json::objectValue);
    for (const TextField& f : kLeadingFields) o[f.key] = (c.*f.field).toStdString();
    // A UserId of 0 is left out of the output.
    if (c.UserId != 0) o["UserId"] = c.UserId;
    for (const TextField& f : kMiddleFields) o[f.key] = (c.*f.field).toStdString();
    o["EncryptedPassword"] = c.EncryptedPassword;
    o["Password"] = c.Password.toStdString();
    return o;
}

std::string WriteChannelList(const std::vector<Channel>& list) {
    Json::Value streams(Json::arrayValue);
    for (const Channel& c : list) streams.append(ChannelToJson(c));
    Json::Value root(Json::objectValue);
    root["Streams"] = streams;
    return ToCompactJson(root);
}

std::vector<Channel> ReadChannelList(const std::string& text) {
    std::vector<Channel> list;
    std::optional<Json::Value> root = ParseJsonText(text);
    // Unparsable text, a root that is not an object, or a missing Streams array give an empty
    // list. Elements that fail ParseChannel are skipped.
    if (!root || !root->isObject()) return list;
    const Json::Value& streams = (*root)["Streams"];
    if (!streams.isArray()) return list;
    for (const Json::Value& object : streams) {
        Channel c;
        if (ParseChannel(c, object)) list.push_back(std::move(c));
    }
    return list;
}

// ---- UserRecord ------------------------------------------------------------

void ParseUser(UserRecord& user, const Json::Value& object) {
    // A non-object input is read as null, so every field handled by the lambdas is cleared.
    const Json::Value& o = object.isObject() ? object : Json::Value::nullSingleton();
    auto textOnly = [&](std::string& field, const char* key) {
        if (!o.isObject() || !o.isMember(key)) {
            field.clear();
            return;
        }
        const Json::Value& v = o[key];
        // A present value that is not text leaves the field unchanged.
        if (v.isString()) field = v.asString();
    };
    auto textOrNumber = [&](std::string& field, const char* key) {
        if (!o.isObject() || !o.isMember(key)) {
            field.clear();
            return;
        }
        const Json::Value& v = o[key];
        if (v.isString()) {
            field = v.asString();
        } else if (std::optional<std::int64_t> n = JsonInteger(v)) {
            field = std::to_string(*n);
        } else {
            field = "0";
        }
    };
    textOnly(user.Avatar, "Avatar");
    textOnly(user.Birthday, "Birthday");
    textOrNumber(user.CountryCode, "CountryCode");
    textOnly(user.Email, "Email");
    textOnly(user.FacebookEmail, "FacebookEmail");
    textOrNumber(user.FacebookId, "FacebookId");
    textOnly(user.Fullname, "Fullname");
    textOrNumber(user.LanguageCode, "LanguageCode");
    textOnly(user.Nickname, "Nickname");
    textOrNumber(user.NowPlayingPlaylistId, "NowPlayingPlaylistId");
    textOrNumber(user.NowPlayingSongId, "NowPlayingSongId");
    textOrNumber(user.NowPlayingTime, "NowPlayingTime");
    textOrNumber(user.Phone, "Phone");
    textOrNumber(user.Sex, "Sex");
    textOrNumber(user.State, "State");
    textOrNumber(user.Status, "Status");
    textOrNumber(user.StatusMessage, "StatusMessage");
    textOnly(user.Token, "Token");

    const Json::Value& type = o.isObject() ? o["Type"] : Json::Value::nullSingleton();
    std::int64_t t = 0;
    if (type.isString()) {
        // A text Type is read with strtoll, which stops at the first non-digit and gives 0 when
        // there are no digits. Both forms are then clamped into 32 bits.
        t = std::strtoll(type.asString().c_str(), nullptr, 10);
    } else if (std::optional<std::int64_t> n = JsonInteger(type)) {
        t = *n;
    }
    if (t < std::numeric_limits<std::int32_t>::min()) t = std::numeric_limits<std::int32_t>::min();
    if (t > std::numeric_limits<std::int32_t>::max()) t = std::numeric_limits<std::int32_t>::max();
    user.Type = static_cast<std::int32_t>(t);

    textOrNumber(user.UserId, "UserId");
}

}  // namespace tvx
