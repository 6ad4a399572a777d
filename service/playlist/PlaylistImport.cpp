/*
 * Drives the import of chosen list entries, one request at a time. Next picks the next entry whose
 * trimmed address is not yet present, marks that address present and returns its add request.
 * OnAnswer files the answer for that entry as added or refused, and Cancel counts the entries not
 * yet taken as not sent. The state shared between the methods is the cursor next_, the awaiting_
 * flag and present_; present_ grows with each address sent, so repeats within the choice are
 * skipped just like the user's own streams.
 */
#include "service/playlist/PlaylistImport.h"

#include <algorithm>

#include "platform/json/JsonText.h"

namespace tvx {

PlaylistImport::PlaylistImport(std::vector<PlaylistEntry> chosen,
                               const std::vector<Channel>& ownStreams)
    : entries_(std::move(chosen)) {
    // Room for every address that Next may add.
    present_.reserve(ownStreams.size() + entries_.size());
    for (const Channel& c : ownStreams) present_.push_back(c.URL.trimmed());
}

Channel PlaylistImport::StreamFor(const PlaylistEntry& entry) {
    Channel c;
    c.Name = Channel::Bounded(entry.name, Channel::kName);
    c.URL = Channel::Bounded(entry.url, Channel::kURL);
    c.CategoryName = Channel::Bounded(entry.group, Channel::kCategoryName);
    c.Language = Channel::Bounded(entry.language, Channel::kLanguage);
    c.Privacy = "1";  // not shared with the community until the user says so
    c.ShowURL = "1";  // the address stays hidden
    return c;
}

std::optional<ServiceRequest> PlaylistImport::Next(const ServiceAddresses& addresses,
                                                   const UserCredentials& user) {
    // A call while an answer is awaited, or after Cancel, gives nothing, so at most one request is
    // in flight.
    if (awaiting_ || cancelled_) return std::nullopt;
    while (next_ < entries_.size()) {
        const Channel stream = StreamFor(entries_[next_++]);
        const QString url = stream.URL.trimmed();
        if (std::find(present_.begin(), present_.end(), url) != present_.end()) {
            ++summary_.skipped;
            continue;
        }
        // Marked present before its answer arrives, so a later repeat of even a refused address is
        // counted as skipped.
        present_.push_back(url);
        awaiting_ = true;
        return AddStream(addresses, user, stream);
    }
    return std::nullopt;
}

void PlaylistImport::OnAnswer(const std::string& answer) {
    // An answer when none is awaited, such as a second answer to one request, changes nothing.
    if (!awaiting_) return;
    awaiting_ = false;
    // next_ was advanced past the entry that was sent, so that entry is at next_ - 1.
    const QString name = entries_[next_ - 1].name;
    if (answer == "time_out") {
        summary_.refused.push_back({name, "time_out"});
        return;
    }
    const std::optional<Json::Value> json = ParseJsonText(answer);
    if (!json || !json->isObject()) {
        // Anything but a JSON object is recorded with the reason Fail.
        summary_.refused.push_back({name, "Fail"});
    } else if (AnswerSucceeded(*json)) {
        ++summary_.added;
    } else {
        summary_.refused.push_back({name, QString::fromStdString(AnswerReason(*json))});
    }
}

void PlaylistImport::Cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    // An entry whose answer is still awaited is not counted as not sent; its answer can still
    // arrive through OnAnswer.
    summary_.notSent = entries_.size() - next_;
}

QString PlaylistImport::SummaryText() const {
    auto streams = [](std::size_t n) {
        return n == 1 ? QStringLiteral("1 stream") : QStringLiteral("%1 streams").arg(n);
    };
    // Example: 12 added, 3 skipped and one refused with Fail for News One gives "Added 12 streams;
    // 3 streams already in My Streams; 1 stream refused (News One: Fail)." Only the first
    // refusal's reason is shown.
    QString text = QStringLiteral("Added %1").arg(streams(summary_.added));
    if (summary_.skipped)
        text += QStringLiteral("; %1 already in My Streams").arg(streams(summary_.skipped));
    if (!summary_.refused.empty()) {
        text += QStringLiteral("; %1 refused").arg(streams(summary_.refused.size()));
        const Refusal& first = summary_.refused.front();
        text += QStringLiteral(" (%1: %2)").arg(first.name, first.reason);
    }
    if (summary_.notSent) text += QStringLiteral("; %1 not sent").arg(streams(summary_.notSent));
    return text + '.';
}

}  // namespace tvx
