// The update center's two dialogs.
//
// UpdateAskDialog, "Update Center": the program's logo, "New version found !
// Do you wish to download at this time ?", "Yes" (accepts; the default) and
// "No" (rejects).
//
// UpdateDownloadDialog, "UPDATE SOFTWARE": a label, a progress bar (0-100) and
// "Cancel". When first shown it starts an UpdateDownloader (it owns it); the
// label reads "Downloading 0% complete" and then "Downloading N % complete"
// each time the whole percentage changes (only when the server told the
// length). It closes itself:
//  - accepted when the file arrived and matches its SHA-256 (Outcome() is
//    Verified and names the file);
//  - rejected when the file did not match or no digest was published (the
//    file is already gone);
//  - rejected by Cancel, Escape or the close box, which all stop the download
//    and wait for its thread (no file is left).
// A failed transfer leaves it open with the last progress shown until the
// person cancels. The destructor, too, stops and joins the download.
//
// UI thread only. Both take their texts and fonts from here; nothing is sent
// anywhere: UpdateCenter acts on the outcome.
#pragma once

#include <QDialog>
#include <optional>

#include "service/UpdateDownloader.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tvx {

class UpdateAskDialog : public QDialog {
    Q_OBJECT
public:
    explicit UpdateAskDialog(QWidget* parent = nullptr);

    QPushButton* YesButton() const { return yes_; }
    QPushButton* NoButton() const { return no_; }

private:
    QPushButton* yes_;
    QPushButton* no_;
};

class UpdateDownloadDialog : public QDialog {
    Q_OBJECT
public:
    UpdateDownloadDialog(UpdateDownload download, QWidget* parent = nullptr);
    ~UpdateDownloadDialog() override;

    // The download's outcome once it was delivered; nothing while it runs
    // and after a cancel.
    const std::optional<UpdateResult>& Outcome() const { return outcome_; }

    // Stops the download (joins its thread) and rejects. Same as Cancel.
    void reject() override;

    QLabel* Label() const { return label_; }
    QProgressBar* Bar() const { return bar_; }
    QPushButton* CancelButton() const { return cancel_; }

signals:
    // The label changed to show `percent`.
    void percentShown(int percent);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowPercent(int percent);
    void Finish(const UpdateResult& result);

    UpdateDownload download_;
    UpdateDownloader downloader_;
    std::optional<UpdateResult> outcome_;
    bool started_ = false;
    int shownPercent_ = 0;
    QLabel* label_;
    QProgressBar* bar_;
    QPushButton* cancel_;
};

}  // namespace tvx
