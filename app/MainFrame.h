// CMainFrame: the one top-level window, titled "TVX", frameless, at least
// 460 x 384 pixels, placed from the stored placement. It receives the
// hand-off of a second start. UI thread only.
//
// This is the frame's first form: it holds no view or engine yet, only the
// placement, the hand-off rules and the exit path.
#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/Messages.h"

namespace tvx {
class SettingsStore;
}

class CMainFrame : public QWidget, public tvx::MessageTarget {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 460;
    static constexpr int kMinHeight = 384;

    // `settings` must outlive the frame.
    explicit CMainFrame(tvx::SettingsStore& settings, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Places the window from the stored placement and shows it (maximised
    // when "fullScreen" is 1, on top when "AlwaysOnTop" is 1).
    void PlaceAndShow();

    // The "live://" texts of a hand-off go here (the open-link path).
    void SetOpenLinkHook(std::function<void(const QString& link)> hook);
    // Non-empty sign-in tokens of "qnb://" hand-offs go here.
    void SetFacebookSignInHook(std::function<void(const std::string& token)> hook);

    // The second-start hand-off (the copy-data message): blocks of exactly
    // 16,000 bytes are read; "qnb://" texts carry a sign-in token (from the
    // 13th character up to, not including, the last 5), "live://" texts go to
    // the open-link hook; anything else is ignored.
    void HandleCopyData(const QByteArray& block);

    // The start link of the command line, kept until the view opens it.
    void SetStartLink(const QString& link) { startLink_ = link; }
    const QString& StartLink() const { return startLink_; }

    // The Exit command: stores the placement and closes the window.
    void ExitCommand();

    tvx::LRESULT HandleMessage(unsigned msg, tvx::WPARAM wParam, tvx::LPARAM lParam) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void StorePlacement();

    tvx::SettingsStore& settings_;
    std::function<void(const QString&)> openLinkHook_;
    std::function<void(const std::string&)> facebookSignInHook_;
    QString startLink_;
};
