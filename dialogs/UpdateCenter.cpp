#include "dialogs/UpdateCenter.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "dialogs/UpdateCenterDialog.h"
#include "platform/Folders.h"
#include "platform/MessageBox.h"
#include "platform/Modal.h"
#include "platform/Shell.h"
#include "service/ServiceClient.h"

namespace tvx {
namespace {

bool openNow = false;  // UI thread

// Pauses the service client's transfers for the download and resumes them
// when it is over, however it ended, unless the owner (and with it the
// client) is gone by then.
class PausedTransfers {
public:
    PausedTransfers(ServiceClient* client, QWidget* owner) : client_(client), owner_(owner) {
        if (client_) client_->PauseTransfers();
    }
    ~PausedTransfers() {
        if (client_ && (!hadOwner_ || owner_)) client_->ResumeTransfers();
    }
    PausedTransfers(const PausedTransfers&) = delete;
    PausedTransfers& operator=(const PausedTransfers&) = delete;

private:
    ServiceClient* client_;
    QPointer<QWidget> owner_;
    bool hadOwner_ = owner_ != nullptr;
};

// The updates get a folder of their own, so a file named after the address
// can never replace a recording or the program's own files.
QString TargetFolder(const UpdateCenterOptions& options) {
    if (!options.folder.isEmpty()) return options.folder;
    const QString folder = DataFolder() + QStringLiteral("/updates");
    // A folder that cannot be made fails the download visibly.
    if (EnsureDataFolderChain()) QDir().mkpath(folder);
    return folder;
}

void Quit(QWidget* owner, const UpdateCenterOptions& options) {
    if (options.quit) {
        options.quit();
    } else if (owner) {
        QMetaObject::invokeMethod(owner->window(), &QWidget::close, Qt::QueuedConnection);
    }
}

// Gives the verified file to the desktop; true when a handler took it.
bool HandOver(const QString& path, const QString& folder, QWidget* owner) {
    if (OpenFolder(path)) return true;
    OpenFolder(folder);
    ShowMessageBox(owner,
                   QStringLiteral("The update was saved as\n%1\nOpen it from there to install it.")
                       .arg(QDir::toNativeSeparators(path)),
                   QStringLiteral("Update Center"), MbIcon::Information);
    return false;
}

}  // namespace

bool UpdateCenter::IsOpen() {
    return openNow;
}

void UpdateCenter::Offer(const ServiceConfig& config, QWidget* owner, ServiceClient* client,
                         UpdateCenterOptions options) {
    QPointer<QWidget> guard(owner);
    QObject* context = owner ? static_cast<QObject*>(owner) : QCoreApplication::instance();
    QTimer::singleShot(0, context, [config, guard, owner, client, options = std::move(options)] {
        if (owner && !guard) return;
        Run(config, guard, client, options);
    });
}

void UpdateCenter::Run(const ServiceConfig& config, QWidget* owner, ServiceClient* client,
                       const UpdateCenterOptions& options) {
    if (openNow) return;
    openNow = true;
    struct Closed {
        ~Closed() { openNow = false; }
    } closed;

    // The dialogs live on the heap: should the owner go while one runs (the
    // program is closed meanwhile), it takes the dialog with it.
    QPointer<QWidget> ownerGuard(owner);
    {
        QPointer<UpdateAskDialog> ask = new UpdateAskDialog(owner);
        const int answer = RunModal(*ask);
        delete ask.data();
        if (answer != QDialog::Accepted || (owner && !ownerGuard)) return;
    }

    const QString folder = TargetFolder(options);
    UpdateDownload download;
    download.url = config.updateUrl;
    download.folder = folder.toStdString();
    download.fileName = UpdateFileName(config.updateUrl);
    download.sha256 = config.updateSha256;
    if (client) download.userAgent = client->UserAgent();

    std::optional<UpdateResult> outcome;
    {
        PausedTransfers paused(client, owner);
        QPointer<UpdateDownloadDialog> dialog =
            new UpdateDownloadDialog(std::move(download), owner);
        RunModal(*dialog);
        if (dialog) outcome = dialog->Outcome();
        // Its end stops and joins a download still running.
        delete dialog.data();
    }
    if (owner && !ownerGuard) return;
    if (!outcome) return;  // cancelled
    switch (outcome->outcome) {
        case UpdateOutcome::Verified:
            if (HandOver(QString::fromStdString(outcome->path), folder, owner))
                Quit(owner, options);
            break;
        case UpdateOutcome::DigestMismatch:
        case UpdateOutcome::NoDigest:
            ShowMessageBox(owner,
                           QStringLiteral("The downloaded update could not be verified. It was "
                                          "removed and nothing was installed."),
                           QStringLiteral("UPDATE SOFTWARE"), MbIcon::Error);
            break;
        case UpdateOutcome::Cancelled:
        case UpdateOutcome::FileError:
        case UpdateOutcome::TransferFailed:
        case UpdateOutcome::HttpError:
            break;  // the dialog showed it until the person cancelled
    }
}

}  // namespace tvx
