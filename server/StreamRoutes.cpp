/*
 * Serves the catalogue's stream requests: search, a user's lists, adding, changing and deleting
 * streams, favourites, ratings, reports, viewing counts, thumbnails and public live links. Each
 * handler reads its parameters through RequestValues and identifies the caller with
 * ctx.Authenticate where needed. It checks through VisibleStream, or the owner-bound calls of
 * ctx.Db(), that the caller may act on the stream, then answers with SendJson; refusals are thrown
 * as BadRequest. ReadStreamInput checks each link with CheckStreamLink and seals it under a
 * password key before it reaches the database. AddStreamRoutes binds each handler to its path.
 */
#include <algorithm>

#include "server/PasswordHash.h"
#include "server/Routes.h"

namespace tvx::server {

namespace {

// Limit on decoded thumbnail bytes. PutThumbnail allows twice this as Base64 text, and
// AddStreamRoutes four times this for the whole form.
constexpr std::size_t kMaxThumbnailBytes = 2 * 1024 * 1024;
// Search never returns more than this many streams per page.
constexpr std::int64_t kMaxPageSize = 100;

// Rows for which StreamJson yields nothing are left out, so the array can be shorter than `rows`.
Json::Value StreamArray(ServiceContext& ctx, const std::vector<StreamRow>& rows,
                        const httplib::Request& req) {
    Json::Value list(Json::arrayValue);
    for (const auto& row : rows) {
        if (auto json = ctx.StreamJson(row, req)) list.append(*json);
    }
    return list;
}

// "0" or "1"; an empty value counts as "0" (shared / shown).
std::string Flag(const RequestValues& values, const char* key) {
    std::string v = values.Text(key);
    if (v.empty()) return "0";
    // Any other non-empty value, such as "yes" or "2", is refused.
    if (v != "0" && v != "1") throw BadRequest(std::string(key) + " must be 0 or 1.");
    return v;
}

// Refuses a stream link the player would not open, or one that points into
// the viewer's own link-local network: only the schemes the player plays
// (and its live:// links) are shared.
void CheckStreamLink(const std::string& url) {
    static const char* const kSchemes[] = {"http", "https", "rtmp", "rtmps", "rtmpt", "rtmpe",
                                           "rtsp", "rtsps", "mms",  "mmsh",  "mmst",  "live"};
    auto colon = url.find("://");
    // Without "://" the scheme is empty and is refused below, so the host code runs only when
    // "://" was found.
    std::string scheme = colon == std::string::npos ? "" : url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (std::find(std::begin(kSchemes), std::end(kSchemes), scheme) == std::end(kSchemes)) {
        throw BadRequest(
            "The stream link must start with http://, https://, rtmp://, rtsp://, "
            "mms:// or live://.");
    }
    std::string host = url.substr(colon + 3, url.find_first_of("/ ?#", colon + 3) - colon - 3);
    host = host.substr(host.rfind('@') == std::string::npos ? 0 : host.rfind('@') + 1);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Lower-casing first lets "[FE80::1]" match "[fe8" as well. Refused are IPv4 hosts starting
    // "169.254." and bracketed IPv6 hosts starting "[fe8" through "[feb".
    if (host.rfind("169.254.", 0) == 0 || host.rfind("[fe8", 0) == 0 ||
        host.rfind("[fe9", 0) == 0 || host.rfind("[fea", 0) == 0 || host.rfind("[feb", 0) == 0) {
        throw BadRequest("The stream link points to a link-local address.");
    }
}

// The stream fields of an add or update request. The address is sealed with
// the password key when one is given, so the key itself is never stored.
StreamInput ReadStreamInput(ServiceContext& ctx, const RequestValues& values) {
    // The stream type is not read here; AddStream fills it in itself.
    StreamInput in;
    in.name = values.Required("Name", kMaxLongText);
    in.description = values.Text("Description", kMaxLongText);
    in.url = values.Required("URL", kMaxLongText);
    // The check runs on the plain link, before any sealing replaces it.
    CheckStreamLink(in.url);
    in.privacy = Flag(values, "Privacy");
    in.showUrl = Flag(values, "ShowURL");
    in.language = values.Text("Language");
    in.categoryId = values.Text("CategoryId");
    if (in.categoryId.empty()) in.categoryId = "0";
    std::string key = values.Text("Password");
    if (!key.empty()) {
        // The key must pass IsMd5Hex. Lower-casing then makes upper- and lower-case spellings of
        // the same hash seal with the same key.
        if (!IsMd5Hex(key)) throw BadRequest("The stream password is not valid.");
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Sealed with the IV from ctx.Iv(). The key lives only in this block and is never copied
        // into StreamInput.
        LinkCipher cipher(ctx.Iv());
        cipher.SetKey(key);
        auto sealed = cipher.Encrypt(in.url);
        if (!sealed) throw BadRequest("The stream link cannot be encrypted.");
        in.url = *sealed;
        in.passwordProtected = true;
    }
    return in;
}

StreamRow VisibleStream(ServiceContext& ctx, const UserRow& user, std::int64_t id) {
    // A missing stream and one the user may not see get the same answer, so callers cannot learn
    // that a hidden stream exists.
    auto stream = ctx.Db().StreamById(id);
    if (!stream || !ctx.Db().CanSee(user.id, *stream))
        throw BadRequest("The stream does not exist.");
    return *stream;
}

void Search(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    RequestValues values(req);
    std::string name = values.Text("Name", kMaxLongText);
    // Defaults are index 0 and 50 results. Example: MaxResult=500 is cut to 100 below.
    std::int64_t start = values.Has("StartIndex") ? values.Id("StartIndex") : 0;
    std::int64_t count = values.Has("MaxResult") ? values.Id("MaxResult") : 50;
    if (start < 0) throw BadRequest("StartIndex must not be negative.");
    if (count <= 0) throw BadRequest("MaxResult must be positive.");
    count = std::min(count, kMaxPageSize);
    // Only exactly "1" asks for encrypted streams; any other value, or none, passes false.
    bool encrypted = values.Text("Encrypted") == "1";
    Json::Value answer = Success();
    answer["Streams"] = StreamArray(ctx, ctx.Db().Search(name, start, count, encrypted), req);
    SendJson(res, answer);
}

void UserStreams(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    RequestValues values(req);
    UserRow user = ctx.Authenticate(values);
    // Without TargetId the caller's own lists are returned.
    std::int64_t target = values.Has("TargetId") ? values.Id("TargetId") : user.id;
    Json::Value answer = Success();
    if (target == user.id) {
        answer["UserStreams"] = StreamArray(ctx, ctx.Db().StreamsOf(user.id), req);
        answer["FavStreams"] = StreamArray(ctx, ctx.Db().FavouritesOf(user.id), req);
    } else {
        // Another user's list: only what they share.
        auto rows = ctx.Db().StreamsOf(target);
        // Keeps only rows whose privacy is "0". Another user's favourites are never given out.
        std::erase_if(rows, [](const StreamRow& r) { return r.data.privacy != "0"; });
        answer["UserStreams"] = StreamArray(ctx, rows, req);
        answer["FavStreams"] = Json::Value(Json::arrayValue);
    }
    // What the community watched lately (the client reads only the two lists above).
    answer["RecentStreams"] = StreamArray(ctx, ctx.Db().RecentlyWatched(20), req);
    SendJson(res, answer);
}

void AddStream(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    RequestValues values(req);
    UserRow user = ctx.Authenticate(values);
    StreamInput in = ReadStreamInput(ctx, values);
    in.type = values.Text("Type");
    if (in.type.empty()) in.type = "0";
    // A new code is drawn whenever ctx.Db().AddStream returns no id, up to five tries. After the
    // fifth, the request fails with runtime_error rather than BadRequest.
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::string code = NewStreamCode();
        if (auto id = ctx.Db().AddStream(user.id, code, in)) {
            Json::Value answer = Success();
            // The new id is sent under "SongId" as a string.
            answer["SongId"] = std::to_string(*id);
            answer["Code"] = code;
            SendJson(res, answer);
            return;
        }
    }
    throw std::runtime_error("no free stream code");
}

void UpdateStream(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    RequestValues values(req);
    UserRow user = ctx.Authenticate(values);
    std::int64_t id = values.Id("StreamId");
    StreamInput in = ReadStreamInput(ctx, values);
    // A false result is answered as an ownership refusal.
    if (!ctx.Db().UpdateStream(user.id, id, in)) {
        throw BadRequest("You can only change your own streams.");
    }
    SendJson(res, Success());
}

void DeleteStream(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    RequestValues values(req);
    UserRow user = ctx.Authenticate(values);
    if (!ctx.Db().DeleteStream(user.id, values.Id("StreamId"))) {
        throw BadRequest("You can only delete your own streams.");
    }
    SendJson(res, Success());
}

void Like(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    RequestValues values(req);
    UserRow user = ctx.Authenticate(values);
    StreamRow stream = VisibleStream(ctx, user, values.Id("SongId"));
    std::string like = values.Text("Like");
    // Checked after VisibleStream, so an unknown stream is reported before a bad Like value.
    if (like != "0" && like != "1") throw BadRequest("Like must be 0 or 1.");
    ctx.Db().SetFavourite(user.id, stream.id, like == "1");
    SendJson(res, Success());
}

void GetRating(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    RequestValues values(req);
    UserRow user = ctx.Authenticate(values);
    StreamRow stream = VisibleStream(ctx, user, values.Id("SongId"));
    auto rating = ctx.Db().RatingOf(user.id, stream.id);
    // Having no rating is an error answer, not an empty rating.
    if (!rating) throw BadRequest("You have not rated this stream yet.");
    Json::Value answer = Success();
    answer["Rating"]["Rate"] = std::to_string(rating->rate);
    answer["Rating"]["Comment"] = rating->comment;
    SendJson(res, answer);
}

void Rate(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    RequestValues values(req);
    UserRow user = ctx.Authenticate(values);
    StreamRow stream = VisibleStream(ctx, user, values.Id("SongId"));
    std::int64_t rate = values.Id("Rate");
    // Accepts 0 to 5 inclusive; the comment is capped at kMaxCommentText.
    if (rate < 0 || rate > 5) throw BadRequest("Rate must be between 0 and 5.");
    ctx.Db().Rate(user.id, stream.id, static_cast<int>(rate),
                  values.Text("Comment", kMaxCommentText));
    SendJson(res, Success());
}

void Report(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    RequestValues values(req);
    UserRow user = ctx.Authenticate(values);
    // Reports read the stream id from "ChannelId", not "SongId".
    StreamRow stream = VisibleStream(ctx, user, values.Id("ChannelId"));
    ctx.Db().AddReport(user.id, stream.id, values.Text("Reason", kMaxCommentText));
    SendJson(res, Success());
}

// Anyone may count a viewing of a shared stream; a private stream's viewing
// counts only with the user id and token of someone who may see it.
void Viewing(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    RequestValues values(req);
    auto stream = ctx.Db().StreamById(values.Id("SongId"));
    // -1 stands for an anonymous viewer, and CanSee decides what that viewer may see. Either
    // UserId or Token makes Authenticate run, so a half-filled sign-in is not treated as
    // anonymous.
    std::int64_t viewer = -1;
    if (values.Has("UserId") || values.Has("Token")) viewer = ctx.Authenticate(values).id;
    // A failed RecordViewing gets the same answer as a missing stream.
    if (!stream || !ctx.Db().CanSee(viewer, *stream) || !ctx.Db().RecordViewing(stream->id))
        throw BadRequest("The stream does not exist.");
    SendJson(res, Success());
}

// The thumbnail answer is the picture itself; a short JSON failure (under
// the 1,000 bytes the client treats as "no picture") when there is none.
void GetThumbnail(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    RequestValues values(req);
    std::string code = values.Required("code");
    auto thumb = ctx.Db().Thumbnail(code);
    if (!thumb) {
        SendFailure(res, "No thumbnail.", 404);
        return;
    }
    // thumb->first holds the picture bytes, thumb->second the content type stored with them.
    res.set_content(thumb->first, thumb->second.c_str());
}

std::optional<std::string> PictureType(std::string_view bytes) {
    // The length is checked before comparing, so short uploads are never read past their end.
    auto starts = [&](std::string_view magic, std::size_t at = 0) {
        return bytes.size() >= at + magic.size() && bytes.substr(at, magic.size()) == magic;
    };
    // Only the four types tested here are accepted. The type comes solely from the leading bytes,
    // not from anything the client states.
    if (starts("\xFF\xD8\xFF")) return "image/jpeg";
    if (starts("\x89PNG\r\n\x1A\n")) return "image/png";
    if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
    // The second tag is looked for at offset 8.
    if (starts("RIFF") && starts("WEBP", 8)) return "image/webp";
    return std::nullopt;
}

// Anyone may send the picture of a shared stream (viewers' players do);
// a private stream's picture only its owner, signed in.
void PutThumbnail(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    RequestValues values(req);
    std::string code = values.Required("code");
    auto stream = ctx.Db().StreamByCode(code);
    if (!stream) throw BadRequest("The stream does not exist.");
    // Authenticate runs only for private streams, so shared streams accept anonymous uploads.
    if (stream->data.privacy != "0" && ctx.Authenticate(values).id != stream->owner) {
        throw BadRequest("Only the owner can change the picture of a private stream.");
    }
    std::string image = req.get_param_value("image");
    // A rough check on the Base64 text before decoding. Base64 is about a third larger than its
    // bytes, so twice the limit rejects only clearly oversized input; the exact check follows on
    // the decoded size.
    if (image.size() > kMaxThumbnailBytes * 2) throw BadRequest("The picture is too large.");
    // A '+' that reached us unescaped was read as a space; Base64 has no spaces.
    std::replace(image.begin(), image.end(), ' ', '+');
    auto bytes = Base64Decode(image);
    if (!bytes || bytes->empty()) throw BadRequest("The picture is not valid Base64.");
    if (bytes->size() > kMaxThumbnailBytes) throw BadRequest("The picture is too large.");
    auto type = PictureType(*bytes);
    if (!type) throw BadRequest("The upload is not a picture.");
    // A false result from the write gets the "does not exist" answer.
    if (!ctx.Db().PutThumbnail(code, *bytes, *type)) throw BadRequest("The stream does not exist.");
    SendJson(res, Success());
}

void LiveLink(ServiceContext& ctx, const httplib::Request& req, httplib::Response& res) {
    // The route pattern lets through only 1 to 50 ASCII letters and digits.
    std::string code = req.matches[1];
    auto stream = ctx.Db().StreamByCode(code);
    // Private streams are answered as missing, not as forbidden.
    if (!stream || stream->data.privacy != "0") throw BadRequest("The live stream does not exist.");
    if (stream->data.passwordProtected) throw BadRequest("This stream is protected by a password.");
    Json::Value answer = Success();
    // "Links" is an array holding the stream's single address.
    answer["Links"].append(ctx.StreamAddress(*stream, req));
    SendJson(res, answer);
}

}  // namespace

void AddStreamRoutes(httplib::Server& http, ServiceContext& ctx) {
    // These routes are all GETs, so their parameters come in the query.
    http.Get("/pelmora/stream_v2/search_streams.php", Route(ctx, Search));
    http.Get("/pelmora/stream_v2/get_streams.php", Route(ctx, UserStreams));
    http.Get("/pelmora/stream_v2/add_stream.php", Route(ctx, AddStream));
    http.Get("/pelmora/stream_v2/update_streams.php", Route(ctx, UpdateStream));
    http.Get("/pelmora/stream_v2/delete_stream.php", Route(ctx, DeleteStream));
    http.Get("/pelmora/stream_v2/like_stream.php", Route(ctx, Like));
    http.Get("/pelmora/stream_v2/get_rating_of_stream_by_user.php", Route(ctx, GetRating));
    http.Get("/pelmora/stream_v2/rate_stream.php", Route(ctx, Rate));
    http.Get("/pelmora/channel_v2/report_channel.php", Route(ctx, Report));
    http.Get("/pelmora/stream_v2/update_viewing_stream.php", Route(ctx, Viewing));
    // Wraps a handler in GuardForm with a body limit. The lambda captures ctx by reference, so ctx
    // must outlive http.
    auto form = [&ctx](std::size_t limit,
                       void (*fn)(ServiceContext&, const httplib::Request&, httplib::Response&)) {
        return GuardForm(limit, [&ctx, fn](const httplib::Request& req, httplib::Response& res) {
            fn(ctx, req, res);
        });
    };
    // The thumbnail reader answers both a POST form, capped at 64 KiB, and a GET query.
    http.Post("/pelmora/stream_v2/get_thumbnails.php", form(64 * 1024, GetThumbnail));
    http.Get("/pelmora/stream_v2/get_thumbnails.php", Route(ctx, GetThumbnail));
    // The upload form may reach 8 MiB, four times the decoded limit, leaving room for Base64 and
    // form encoding.
    http.Post("/pelmora/stream_v2/update_thumbnails.php",
              form(4 * kMaxThumbnailBytes, PutThumbnail));
    http.Get(R"(/live/([A-Za-z0-9]{1,50}))", Route(ctx, LiveLink));
}

}  // namespace tvx::server
