#include "app/TVXApp.h"

#include <SDL.h>
#include <curl/curl.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>

#include "app/CommandLine.h"
#include "app/DesktopSession.h"
#include "app/MainFrame.h"
#include "app/ServiceWiring.h"
#include "engine/VideoEngine.h"
#include "engine/mediatool/RecordingJournal.h"
#include "platform/CrashHandler.h"
#include "platform/CrashUploader.h"
#include "platform/Folders.h"
#include "platform/HandOff.h"
#include "platform/MessageBox.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"
#include "platform/identity/DeviceIdentity.h"
#include "platform/text/TextFormat.h"
#include "service/ServiceAddresses.h"
#include "view/ChildView.h"
#include "view/chrome/ButtonSet.h"

CTVXApp::CTVXApp(QStringList arguments)
    : arguments_(std::move(arguments)), handOffLog_(qEnvironmentVariable("TARVOX_HANDOFF_LOG")) {
    if (!handOffLog_.isEmpty()) ObserveBoxes();
    tvx::EnsureDataFolderChain();
    QGuiApplication::setDesktopFileName(QStringLiteral("tarvox"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarvox"));  // also the X11 window class
    // The sound server lists the playback stream as Tarvox's, in the video
    // role (hints only take effect when the sound device opens later; the
    // environment's SDL_AUDIO_DEVICE_* variables still win).
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Tarvox");
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, "video");
    QCoreApplication::setApplicationVersion(QString::fromLatin1(tvx::kCrashAppVersion));
    curl_global_init(CURL_GLOBAL_DEFAULT);
    tvx::InitTextClock();
}

CTVXApp::~CTVXApp() {
    ExitInstance();
    if (!handOffLog_.isEmpty()) tvx::SetMessageBoxObserver({});
}

void CTVXApp::ObserveBoxes() {
    bool answerSet = false;
    const int answerMs = qEnvironmentVariableIntValue("TARVOX_BOX_ANSWER_MS", &answerSet);
    tvx::SetMessageBoxObserver([this, answerSet, answerMs](QMessageBox& box, bool open) {
        LogHandOffEvent((open ? QStringLiteral("box ") : QStringLiteral("box closed ")) +
                        box.windowTitle());
        if (open && answerSet) {
            QTimer::singleShot(answerMs, &box, [&box] {
                if (QAbstractButton* ok = box.button(QMessageBox::Ok)) ok->click();
            });
        }
    });
}

bool CTVXApp::InitInstance() {
    startLink_ = tvx::NormaliseStartLink(tvx::StartLinkFromArguments(arguments_));

    // Programs of another executable name never meet this one.
    const QString key =
        arguments_.isEmpty() ? QStringLiteral("tarvox") : QFileInfo(arguments_.front()).fileName();
    instance_ =
        std::make_unique<tvx::SingleInstance>(key.isEmpty() ? QStringLiteral("tarvox") : key);
    switch (instance_->Claim()) {
        case tvx::SingleInstance::Role::Secondary: {
            // The running instance raises its window and takes the link. It
            // holds nothing worth an orderly end: the signals act as usual
            // again. A running instance that does not answer (stuck) is
            // named, never silently passed over: the link would be lost.
            const bool ended = tvx::TerminationSignals::SignalReceived();
            tvx::TerminationSignals::RemoveHandlers();
            if (!ended && !instance_->SendToPrimary(tvx::MakeHandOffBlock(startLink_)))
                ReportUnansweredHandOff();
            instance_.reset();
            return false;
        }
        case tvx::SingleInstance::Role::Primary:
            QObject::connect(instance_.get(), &tvx::SingleInstance::HandOffReceived,
                             [this](const QByteArray& block) { OnHandOff(block); });
            QObject::connect(instance_.get(), &tvx::SingleInstance::RaiseRequested,
                             [this] { OnRaise(); });
            break;
        case tvx::SingleInstance::Role::Alone:
            break;
    }

    // A signal that came during start-up is taken from the event loop; a
    // signal before the frame exists ends the start here (exit code 0).
    signals_ = std::make_unique<tvx::TerminationSignals>([this](int) {
        if (frame_)
            frame_->ExitCommand();
        else
            QCoreApplication::quit();
    });
    if (tvx::TerminationSignals::SignalReceived()) return false;

    // Settles the recording files an earlier run could not finish (a crash).
    tvx::StartRecordingJournal(
        (tvx::DataFolder() + QStringLiteral("/.recordings.journal")).toStdString());
    settings_ = tvx::SettingsStore::OpenSettingsKey();
    frame_ = std::make_unique<CMainFrame>(*settings_);
    frame_->SetStartLink(startLink_);
    // The service client and messaging: the configuration is requested now;
    // links that need the service wait for its answer.
    service_ = std::make_unique<tvx::ServiceWiring>(*frame_, *settings_);
    frame_->PlaceAndShow();
    desktop_ = std::make_unique<tvx::DesktopSession>(*frame_);

    if (!handOffLog_.isEmpty() && qEnvironmentVariableIsSet("TARVOX_RECORD_ON_PLAY"))
        RecordOnFirstPlay();
    if (!handOffLog_.isEmpty()) LogPictures();
    if (instance_ && instance_->IsListening()) LogHandOffEvent(QStringLiteral("ready"));
    return true;
}

void CTVXApp::ReportUnansweredHandOff() {
    const QString text =
        QStringLiteral(
            "Tarvox is already running but does not answer, so \"%1\" could not be "
            "handed to it. Close the running Tarvox (or end its process) and try "
            "again.")
            .arg(startLink_.isEmpty() ? QStringLiteral("the start") : startLink_);
    std::fprintf(stderr, "tarvox: %s\n", text.toLocal8Bit().constData());
    LogHandOffEvent(QStringLiteral("handoff unanswered"));
    startResult_ = 1;
    tvx::ShowMessageBox(nullptr, text, QStringLiteral("Tarvox"), tvx::MbIcon::Error);
}

void CTVXApp::RecordOnFirstPlay() {
    // Test runs of the whole program (they read the hand-off log): the record
    // button is pressed as the person would, and the file is logged
    // ("recording <path>").
    auto* timer = new QTimer(frame_.get());
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, frame_.get(), [this, timer] {
        tvx::VideoEngine* engine = frame_->Engine();
        if (engine->State() != tvx::kEnginePlaying) return;
        timer->stop();
        timer->deleteLater();
        frame_->View()->Commands().ButtonClick(tvx::button::kRecord);
        LogHandOffEvent(QStringLiteral("recording ") +
                        QString::fromStdString(engine->CurrentOutputPath()));
    });
    timer->start();
}

void CTVXApp::LogPictures() {
    // Test runs of the whole program: every 25th picture shown is logged with
    // the size it was converted at ("pictures <count> <width>x<height>"), so
    // that a test knows pictures really went through the view.
    auto* timer = new QTimer(frame_.get());
    timer->setInterval(100);
    QObject::connect(
        timer, &QTimer::timeout, frame_.get(), [this, logged = std::int64_t{0}]() mutable {
            const tvx::PictureSurface& surface = frame_->View()->Playback().Surface();
            const std::int64_t drawn = surface.PicturesDrawn();
            if (drawn / 25 <= logged / 25) return;
            logged = drawn;
            const QRect r = surface.ConvertedRect();
            LogHandOffEvent(
                QStringLiteral("pictures %1 %2x%3").arg(drawn).arg(r.width()).arg(r.height()));
        });
    timer->start();
}

int CTVXApp::Run() {
    std::string error;
    const QString reportDir = tvx::CrashesFolder();
    if (!tvx::InstallCrashHandler(reportDir.toStdString(), &error)) {
        tvx::ShowMessageBox(frame_.get(), QString::fromStdString(error),
                            QStringLiteral("crInstall error"), tvx::MbIcon::None);
        return 1;
    }
    tvx::SetCrashProperty("DeviceID", tvx::DeviceId());
    tvx::SetCrashProperty("UserName", "");
    tvx::SetCrashProperty("CurrentChannel", "");
    tvx::SetCrashProperty("CurrentURL", "");
    tvx::SetCrashProperty("Version", tvx::kCrashAppVersion);

    const std::string uploadUrl =
        tvx::LoadServiceAddresses(settings_.get()).serviceUrl + "/crashes/crashrpt.php";
    uploader_ = std::make_unique<tvx::CrashUploader>(reportDir.toStdString(), uploadUrl);
    uploader_->Start();

    const int result = QApplication::exec();
    tvx::UninstallCrashHandler();
    return result;
}

void CTVXApp::ExitInstance() {
    uploader_.reset();  // aborts an upload in progress
    signals_.reset();
    desktop_.reset();  // releases the screen saver before the frame goes
    service_.reset();
    frame_.reset();
    tvx::StopRecordingJournal();  // after the engine finished its outputs
    instance_.reset();
    settings_.reset();
}

void CTVXApp::OnHandOff(const QByteArray& block) {
    if (const auto text = tvx::ReadHandOffBlock(block))
        LogHandOffEvent(QStringLiteral("handoff ") + *text);
    if (frame_) frame_->HandleCopyData(block);
}

void CTVXApp::OnRaise() {
    LogHandOffEvent(QStringLiteral("raise"));
    if (!frame_) return;
    if (frame_->isHidden()) frame_->show();
    if (frame_->isMinimized()) frame_->showNormal();
    frame_->raise();
    frame_->activateWindow();
}

void CTVXApp::LogHandOffEvent(const QString& line) const {
    if (handOffLog_.isEmpty()) return;
    QFile log(handOffLog_);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    QString clean = line;
    clean.replace('\n', ' ').replace('\r', ' ');
    log.write(clean.toUtf8() + '\n');
}
