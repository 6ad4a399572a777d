// CTVXApp: the process start and end of the player.
//
// Construction creates the data folder chain (Documents/QNB/Tarvox), sets
// the desktop file name "tarvox" (the Wayland app id), the application name
// "Tarvox" (the X11 window class, the .desktop file's StartupWMClass) and the
// SDL hints that name the sound stream's application ("Tarvox") and role. InitInstance() reads the
// command line, hands the start link to a running instance (and then returns false: the process
// ends with code 0) or creates the frame. Run() runs the event loop inside the crash reporter,
// uploads the reports of earlier crashes meanwhile and returns the loop's exit code (1 when the
// crash reporter cannot be installed). SIGINT and SIGTERM close the frame the way the Exit command
// does.
//
// Test aid: when the environment variable TARVOX_HANDOFF_LOG names a file,
// the running instance appends one line to it for each event of the instance
// hand-off: "ready" once it accepts hand-offs, "raise" for a raise request,
// "handoff <text>" for each hand-off block received (the text as UTF-8),
// "box <title>" when a message box opens and "box closed <title>" when it
// has closed, and "pictures <count> <width>x<height>" each time another 25
// pictures were shown (the size they were converted at). With
// TARVOX_BOX_ANSWER_MS set as well, every message box
// answers itself with OK that many milliseconds after it opened.
//
// SIGINT and SIGTERM during start-up: main() installs the handlers first; a
// signal before the frame exists ends the start with code 0 and no window.
// Main thread only. Requires a QApplication.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>

#include "platform/SettingsStore.h"

class CMainFrame;

namespace tvx {
class CrashUploader;
class ServiceWiring;
class DesktopSession;
class SingleInstance;
class TerminationSignals;
}  // namespace tvx

class CTVXApp {
public:
    // `arguments` as QCoreApplication::arguments() gives them.
    explicit CTVXApp(QStringList arguments);
    ~CTVXApp();
    CTVXApp(const CTVXApp&) = delete;
    CTVXApp& operator=(const CTVXApp&) = delete;

    bool InitInstance();
    // The exit code when InitInstance returned false: 0 after a hand-off to
    // the running instance or a signal during start-up, 1 when the running
    // instance did not answer the hand-off (the person was told).
    int StartResult() const { return startResult_; }
    int Run();
    void ExitInstance();

    CMainFrame* MainFrame() const { return frame_.get(); }
    tvx::ServiceWiring* Service() const { return service_.get(); }
    const QString& StartLink() const { return startLink_; }
    tvx::SettingsStore& Settings() { return *settings_; }

private:
    void OnHandOff(const QByteArray& block);
    void OnRaise();
    void LogHandOffEvent(const QString& line) const;
    void ObserveBoxes();
    // Whole-program tests: presses the record button once the first run plays.
    void RecordOnFirstPlay();
    void ReportUnansweredHandOff();
    void LogPictures();

    QStringList arguments_;
    QString startLink_;
    QString handOffLog_;
    int startResult_ = 0;
    std::unique_ptr<tvx::SettingsStore> settings_;
    std::unique_ptr<tvx::SingleInstance> instance_;
    std::unique_ptr<CMainFrame> frame_;
    std::unique_ptr<tvx::ServiceWiring> service_;   // destroyed before the frame
    std::unique_ptr<tvx::DesktopSession> desktop_;  // after the frame: goes first
    std::unique_ptr<tvx::TerminationSignals> signals_;
    std::unique_ptr<tvx::CrashUploader> uploader_;
};
