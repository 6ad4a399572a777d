// The recent-streams file: the standard Base64 encoding (no line breaks) of
// the compact JSON {"Streams":[ ... ]}, newest first.
//
// The file code is generic over the stream record: ReadRecentFile and
// WriteRecentFile work on JSON elements; LoadRecent and SaveRecent take the
// record's conversion functions (the catalogue record plugs in here).
// Any thread, one caller per file at a time.
#pragma once

#include <json/value.h>

#include <QString>
#include <cstddef>
#include <optional>
#include <vector>

namespace tvx {

inline constexpr std::size_t kRecentFileMaxBytes = 1000000;

// The elements of "Streams". A missing file, a file that is not Base64 (of
// its first kRecentFileMaxBytes bytes) or not JSON with a "Streams" array
// gives an empty list; nothing here throws or crashes.
std::vector<Json::Value> ReadRecentFile(const QString& path);

// Writes the list in one piece (atomically: a crash leaves the old or the new
// file, never half of one). An empty list writes an empty file. Returns false
// when the file could not be written.
bool WriteRecentFile(const QString& path, const std::vector<Json::Value>& streams);

// `fromJson(const Json::Value&) -> std::optional<Record>`; elements that do
// not parse as a record are skipped.
template <class Record, class FromJson>
std::vector<Record> LoadRecent(const QString& path, FromJson fromJson) {
    std::vector<Record> records;
    for (const Json::Value& element : ReadRecentFile(path)) {
        std::optional<Record> record = fromJson(element);
        if (record) records.push_back(std::move(*record));
    }
    return records;
}

// `toJson(const Record&) -> Json::Value`.
template <class Record, class ToJson>
bool SaveRecent(const QString& path, const std::vector<Record>& records, ToJson toJson) {
    std::vector<Json::Value> elements;
    elements.reserve(records.size());
    for (const Record& record : records) elements.push_back(toJson(record));
    return WriteRecentFile(path, elements);
}

}  // namespace tvx
