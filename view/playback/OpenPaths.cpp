/*
 * Starts, restarts and stops playback runs for the view from typed links, catalogue entries,
 * decrypted entries, local files and recordings. The open paths share one order: BeginRun, stop an
 * engine that is not idle, reset the stream identity and the recording state, choose a recording
 * base name, then Dispatch or Session().Play. Dispatch sends direct addresses to the session and
 * hands live and decrypter links to the service sink for resolution. sourceAddress_ and
 * streamName_ keep what Replay reuses. The stream code is mirrored under snapshotMutex_, so
 * UploadSnapshot reads the sink and the code together.
 */
#include "view/playback/OpenPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <ctime>

#include "engine/EngineView.h"
#include "engine/RecordTarget.h"
#include "engine/VideoEngine.h"
#include "engine/audio/PlayerVolume.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "platform/SettingsStore.h"
#include "platform/Timers.h"
#include "platform/settings/SettingsNames.h"
#include "service/CatalogueRequests.h"
#include "service/LinkResolution.h"
#include "view/ChildView.h"
#include "view/playback/BaseName.h"

namespace tvx {

namespace {

// Two files match by their canonical paths (symlinks resolved) when both exist, and by cleaned
// absolute paths otherwise; an empty second path never matches.
bool SameFile(const QString& a, const std::string& b) {
    if (b.empty()) return false;
    const QFileInfo left(a);
    const QFileInfo right(QString::fromStdString(b));
    if (left.exists() && right.exists())
        return left.canonicalFilePath() == right.canonicalFilePath();
    return QDir::cleanPath(left.absoluteFilePath()) == QDir::cleanPath(right.absoluteFilePath());
}

}  // namespace

void OpenPaths::SetSnapshotSink(SnapshotSink sink) {
    // The sink and snapshotCode_ share this mutex, so UploadSnapshot never sees one of them
    // changed without the other.
    std::lock_guard lock(snapshotMutex_);
    snapshotSink_ = std::move(sink);
}

void OpenPaths::SetStreamCode(const QString& code) {
    streamCode_ = code;
    view_.Playback().SetStreamCode(code);
    std::lock_guard lock(snapshotMutex_);
    // UploadSnapshot uses this copy, and an empty code makes it refuse to upload.
    snapshotCode_ = code.toStdString();
}

void OpenPaths::ReportState(const std::string& state) {
    if (stateSink_) stateSink_(state, streamCode_, streamId_);
}

void OpenPaths::OnFirstPicture() {
    // Only catalogue and decrypted entries set streamId_, so link and local-file runs report no
    // viewing.
    if (!streamId_.isEmpty() && serviceSink_) serviceSink_(ReportViewing(addresses_, streamId_));
}

bool OpenPaths::UploadSnapshot(const BgraView& picture) {
    if (picture.empty()) return false;
    std::lock_guard lock(snapshotMutex_);
    if (!snapshotSink_ || snapshotCode_.empty()) return false;
    return snapshotSink_(snapshotCode_, picture.width, picture.height, picture.pixels,
                         picture.stride);
}

void OpenPaths::BeginRun() {
    // Every open path starts here; PlayRecording and Replay set fromRecordings_ again after it
    // when they need it.
    fromRecordings_ = false;
    if (runStart_) runStart_();
}

bool OpenPaths::StopAndWait() {
    // When the wait fails, the caller gets false after the error box and returns at once.
    if (view_.Session().StopAndWait(true, PlaybackSession::kOpenWait)) return true;
    ShowMessageBox(&view_, QStringLiteral("Can't open this channel. Please try again later!"),
                   QStringLiteral("Error"), MbIcon::Error);
    return false;
}

void OpenPaths::ClearRecording() {
    // The playback side keeps the recording clock and its mark.
    ViewState& s = view_.State();
    s.recordedSeconds = 0;
    // The clock is stopped only when it carries a mark, meaning a recording clock is running.
    if (view_.Playback().Clock().Mark() != 0) view_.Playback().StopRecordingClock();
    s.recordingMark.store(0);
    view_.RefreshButtonImages();
}

void OpenPaths::MarkStopped() {
    view_.SetPausedOrStopped(true);
    view_.SetPaintItself(true);
    view_.State().idle.store(true);
    view_.RefreshButtonImages();  // the play image
}

void OpenPaths::Dispatch(const QString& address) {
    view_.StartStatus(kStatusConnecting);
    view_.ReportPlaybackState("CONNECTING");
    sourceAddress_ = address.toStdString();
    const LinkPath path = ClassifyLink(address);
    // Only direct addresses reach the session here; the other kinds become a service request and
    // this call returns.
    if (path != LinkPath::Direct) {
        // A decrypter link replaces the connecting status with the searching status.
        if (path == LinkPath::Decrypter) {
            view_.StopStatus(kStatusConnecting);
            view_.StartStatus(kStatusSearchingForStream);
        }
        if (!serviceSink_) {
            // Nothing can resolve the link: say so instead of waiting forever.
            view_.StopStatus(kStatusAll);
            ShowMessageBox(&view_,
                           QStringLiteral("Can't open this channel. Please try again later!"),
                           QStringLiteral("Error"), MbIcon::Error);
            return;
        }
        serviceSink_(path == LinkPath::Live ? ResolveLiveLink(address)
                                            : ResolveDecrypterLink(address));
        return;
    }
    view_.State().streamStarted = true;
    view_.SetPausedOrStopped(false);
    view_.ShowPauseImage();
    view_.Session().Play(address);
}

bool OpenPaths::OpenLink(const QString& link) {
    const QString trimmed = link.trimmed();
    if (trimmed.isEmpty()) return false;
    BeginRun();
    streamId_.clear();
    streamName_.clear();
    SetStreamCode({});
    localFileTitle_.clear();
    ClearRecording();
    view_.SetRecordingBaseName(TimeBaseName(std::time(nullptr)));
    view_.Settings().WriteText(settings::kOpenLink, trimmed.toStdString());
    // A stop is needed if the view looks active or the engine is not idle; when only the view
    // looks active, MarkStopped resets it with no wait.
    if (!view_.IsPausedOrStopped() || (engine_ && engine_->State() != kEngineIdle)) {
        MarkStopped();
        if (engine_ && engine_->State() != kEngineIdle && !StopAndWait()) return false;
    }
    Dispatch(trimmed);
    return true;
}

bool OpenPaths::PlayCatalogueEntry(int index, int list) {
    // `list` picks the recent list or the channel list, and an index outside it opens nothing.
    const std::vector<Channel>& from = list == kRecentList ? view_.Recent() : channels_;
    if (index < 0 || index >= static_cast<int>(from.size())) return false;
    BeginRun();
    if (engine_ && engine_->State() != kEngineIdle && !StopAndWait()) return false;
    const Channel entry = from[static_cast<std::size_t>(index)];  // a copy: the lists change below
    view_.ShowStreamInfo(entry);
    SetStreamCode(entry.Code);
    streamId_ = entry.SongId;
    streamName_ = entry.Name;
    localFileTitle_.clear();
    ClearRecording();
    view_.SetRecordingBaseName(CatalogueBaseName(entry.Name, std::time(nullptr)));
    if (engine_) engine_->SetConnectTimeout(view_.Preferences().timeout);
    MarkStopped();
    Dispatch(entry.URL);
    // Only a channel-list open moves current_, so Step keeps stepping from the last channel even
    // after a recent entry plays.
    if (list != kRecentList) current_ = index;
    return true;
}

// Follows the catalogue sequence with an already resolved url, and leaves current_ unchanged.
bool OpenPaths::PlayDecryptedEntry(const Channel& sealed, const QString& url) {
    if (url.isEmpty()) return false;
    BeginRun();
    if (engine_ && engine_->State() != kEngineIdle && !StopAndWait()) return false;
    view_.ShowStreamInfo(sealed);
    SetStreamCode(sealed.Code);
    streamId_ = sealed.SongId;
    streamName_ = sealed.Name;
    localFileTitle_.clear();
    ClearRecording();
    view_.SetRecordingBaseName(CatalogueBaseName(sealed.Name, std::time(nullptr)));
    if (engine_) engine_->SetConnectTimeout(view_.Preferences().timeout);
    MarkStopped();
    Dispatch(url);
    return true;
}

void OpenPaths::PlayLocalFile(const QString& path) {
    if (path.isEmpty()) return;
    BeginRun();
    view_.SetRecordingBaseName(TimeBaseName(std::time(nullptr)));
    localFileTitle_ = QFileInfo(path).fileName();
    if (engine_ && engine_->State() != kEngineIdle) {
        // No box: the play request waits.
        view_.Session().StopAndWait(true, PlaybackSession::kStopWait);
    }
    ClearRecording();
    streamId_.clear();
    streamName_.clear();
    SetStreamCode({});
    sourceAddress_ = path.toStdString();
    view_.State().streamStarted = true;
    view_.Session().Play(path);
}

void OpenPaths::OpenDropped(const QString& pathOrLink) {
    const QUrl url(pathOrLink);
    // file: URLs and paths to existing files play as local files; anything else goes to OpenLink,
    // which ignores a blank string.
    if (url.isLocalFile()) {
        PlayLocalFile(url.toLocalFile());
    } else if (QFileInfo(pathOrLink).isFile()) {
        PlayLocalFile(pathOrLink);
    } else {
        OpenLink(pathOrLink);
    }
}

bool OpenPaths::Replay() {
    if (!engine_ || sourceAddress_.empty()) return false;
    // Stopping: a failed run waits for the next stop.
    const int state = engine_->State();
    if (state != kEngineIdle && state != kEngineStopping) return false;
    const QString source = QString::fromStdString(sourceAddress_);
    // A source that is a file on disk replays as a local file; fromRecordings_ is saved around the
    // call because BeginRun clears it.
    if (QFileInfo(source).isFile()) {
        const bool fromRecordings = fromRecordings_;
        PlayLocalFile(source);
        fromRecordings_ = fromRecordings;
        return true;
    }
    BeginRun();
    if (state != kEngineIdle && !StopAndWait()) return false;
    ClearRecording();
    const std::time_t now = std::time(nullptr);
    // Named catalogue runs keep a base name built from the name, and other runs get a time-based
    // one.
    view_.SetRecordingBaseName(streamName_.isEmpty() ? TimeBaseName(now)
                                                     : CatalogueBaseName(streamName_, now));
    Dispatch(source);
    return true;
}

void OpenPaths::Stop() {
    ClearRecording();
    view_.SetPausedOrStopped(true);
    view_.State().idle.store(true);
    view_.Session().StopByUser();
    view_.RefreshButtonImages();
}

void OpenPaths::Step(int delta) {
    const int count = static_cast<int>(channels_.size());
    // Stepping is off while a seekable source plays and with fewer than two channels; the index
    // wraps at both ends, so with 5 channels, 4 + 1 gives 0 and 0 - 1 gives 4.
    if (view_.State().seekBarShown.load() || count < 2) return;
    int next = current_ + delta;
    if (next < 0) next = count - 1;
    if (next >= count) next = 0;
    PlayCatalogueEntry(next, 0);
}

void OpenPaths::Skip(int seconds) {
    if (!engine_ || !view_.State().seekBarShown.load()) return;
    const auto duration = static_cast<double>(engine_->Duration());
    if (duration <= 0) return;  // nothing to divide by: no seeking
    const double position = engine_->CurrentPosition() + seconds;
    // Duration 3600 s, position 100 s and +10 s give 110 s, about 3.06 %, fraction 0.0306; from
    // 3595 s the result is past 100 %, so playback stops, and a negative result seeks to 0.
    const double percent = position * 100.0 / duration;
    if (percent > 100.0) {
        Stop();
        return;
    }
    // The exact fraction: a whole percent of an hour-long file is 36 s.
    const float fraction = percent < 0.0 ? 0.0f : static_cast<float>(percent / 100.0);
    view_.Session().Seek(fraction);
}

void OpenPaths::ToggleMute() {
    // A supplied switch takes precedence over the global PlayerVolume toggle, and either one
    // returns the new muted state.
    const bool muted = muteSwitch_ ? muteSwitch_() : PlayerVolume::ToggleMute();
    view_.State().muted = muted;
    view_.RefreshButtonImages();
}

void OpenPaths::ToggleRecording() {
    // One owner for the record button: the playback side starts the clock,
    // or ends the recording together with playback (the stop finishes the
    // file).
    const bool wasRecording = engine_ && engine_->IsRecording();
    view_.State().recordedSeconds = 0;
    view_.Session().ToggleRecording();
    // Copied after the toggle so the view holds the clock's mark as the toggle left it.
    view_.State().recordingMark.store(view_.Playback().Clock().Mark());
    if (wasRecording) MarkStopped();
    view_.RefreshButtonImages();
}

void OpenPaths::PlayRecording(const QString& path) {
    PlayLocalFile(path);
    // Set after PlayLocalFile because its BeginRun clears the flag.
    fromRecordings_ = true;
}

bool OpenPaths::DeleteRecording(const QString& path) {
    // Linux removes open files: the file the run writes (kept only when
    // recording) and the file it plays are refused rather than lost.
    const bool running = engine_ && engine_->State() != kEngineIdle;
    // Only while a run is active are the file being written and the file being played refused.
    const bool inUse =
        running && (SameFile(path, engine_->CurrentOutputPath()) || SameFile(path, sourceAddress_));
    // A failed removal shows the same box as a file in use.
    if (inUse || !QFile::remove(path)) {
        ShowMessageBox(&view_, QStringLiteral("File in use !"), QStringLiteral("Error"),
                       MbIcon::Error);
        return false;
    }
    return true;
}

void OpenPaths::SetChannels(std::vector<Channel> channels, int selected) {
    channels_ = std::move(channels);
    // Step adds its delta to this index and wraps the result into range.
    current_ = selected;
}

}  // namespace tvx
