// Adding chosen entries of a channel list to the signed-in user's own
// streams, one add request at a time.
//
// The importer decides; the caller sends. Next() gives the request for the
// next entry that is not already among the user's streams; the caller queues
// it and hands the answer to OnAnswer() before asking for the next one. An
// entry is counted exactly once: added (the service said so), skipped (its
// address is already one of the user's streams, or repeated in the choice)
// or refused (the service said no, or the transfer failed; with the reason).
// Cancel() stops; what was not sent is counted as not sent. After an import,
// successful or not, the caller reloads the user's streams from the service,
// so the list shows what the service holds rather than a guess.
//
// Not thread-safe: one thread (the UI thread) owns an importer.
#pragma once

#include <QString>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "service/Records.h"
#include "service/ServiceAddresses.h"
#include "service/ServiceRequest.h"
#include "service/StreamRequests.h"
#include "service/playlist/M3uPlaylist.h"

namespace tvx {

class PlaylistImport {
public:
    struct Refusal {
        QString name;
        QString reason;  // the service's reason, or "time_out"
    };
    struct Summary {
        std::size_t added = 0;
        std::size_t skipped = 0;
        std::vector<Refusal> refused;
        std::size_t notSent = 0;  // left when the import was cancelled
    };

    // `ownStreams` are the user's streams as last loaded; their addresses
    // count as present.
    PlaylistImport(std::vector<PlaylistEntry> chosen, const std::vector<Channel>& ownStreams);

    // The add request for the next entry to send, or nothing when every
    // entry is counted. Must not be called while an answer is awaited.
    std::optional<ServiceRequest> Next(const ServiceAddresses& addresses,
                                       const UserCredentials& user);
    // The answer to the request Next() gave last: the answer's JSON text or
    // "time_out". Ignored when no answer is awaited.
    void OnAnswer(const std::string& answer);
    // Stops: no further request; entries not sent are counted as not sent.
    void Cancel();

    bool Awaiting() const { return awaiting_; }
    bool Finished() const { return !awaiting_ && (cancelled_ || next_ >= entries_.size()); }
    std::size_t Done() const { return next_ - (awaiting_ ? 1 : 0); }
    std::size_t Total() const { return entries_.size(); }
    const Summary& Result() const { return summary_; }

    // One sentence for the user, e.g. "Added 12 streams; 3 were already in
    // My Streams; 1 was refused: Fail."
    QString SummaryText() const;

    // The record sent for an entry: private, address hidden, the group as
    // the description.
    static Channel StreamFor(const PlaylistEntry& entry);

private:
    std::vector<PlaylistEntry> entries_;
    std::vector<QString> present_;  // addresses already among the user's streams or sent
    std::size_t next_ = 0;
    bool awaiting_ = false;
    bool cancelled_ = false;
    Summary summary_;
};

}  // namespace tvx
