/*
 * Reads and writes the recent-streams file. Reading takes at most kRecentFileMaxBytes bytes, trims
 * surrounding whitespace, decodes strict Base64, parses the JSON and copies the elements of its
 * "Streams" array. Writing wraps the elements in {"Streams":[...]} and Base64-encodes the compact
 * JSON. Every read failure gives the same empty vector, so a missing file cannot be told from a
 * damaged one.
 */
#include "platform/settings/RecentFile.h"

#include <json/json.h>

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

#include "platform/json/JsonText.h"

namespace tvx {

std::vector<Json::Value> ReadRecentFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Trimming drops a trailing line feed or spaces that would otherwise make the strict decode
    // below fail.
    const QByteArray encoded = file.read(static_cast<qint64>(kRecentFileMaxBytes)).trimmed();
    if (encoded.isEmpty()) return {};
    const auto decoded =
        QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
    // With AbortOnBase64DecodingErrors, any byte outside the alphabet makes the decode fail.
    if (!decoded) return {};
    const QByteArray& json = *decoded;
    const std::optional<Json::Value> parsed =
        ParseJsonText(std::string_view(json.constData(), static_cast<std::size_t>(json.size())));
    if (!parsed || !parsed->isObject()) return {};
    const Json::Value& root = *parsed;
    const Json::Value& streams = root["Streams"];
    if (!streams.isArray()) return {};
    std::vector<Json::Value> elements;
    elements.reserve(streams.size());
    for (const Json::Value& element : streams) elements.push_back(element);
    return elements;
}

bool WriteRecentFile(const QString& path, const std::vector<Json::Value>& streams) {
    QByteArray content;
    // An empty list leaves `content` empty, so the file becomes zero bytes, which ReadRecentFile
    // reads back as an empty list.
    if (!streams.empty()) {
        Json::Value list(Json::arrayValue);
        for (const Json::Value& element : streams) list.append(element);
        Json::Value root(Json::objectValue);
        root["Streams"] = list;
        content = QByteArray::fromStdString(ToCompactJson(root)).toBase64();
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(content) != content.size()) {
        // Cancelling a short write discards the temporary file and leaves the previous file in
        // place.
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace tvx
