#include "app/MainFrame.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include "app/settings/WindowPlacement.h"
#include "platform/HandOff.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"

CMainFrame::CMainFrame(tvx::SettingsStore& settings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), settings_(settings) {
    setWindowTitle(QStringLiteral("TVX"));
    setMinimumSize(kMinWidth, kMinHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CMainFrame::~CMainFrame() = default;

void CMainFrame::PlaceAndShow() {
    QSize screen(1024, 768);
    if (QScreen* primary = QGuiApplication::primaryScreen()) screen = primary->geometry().size();
    const tvx::WindowPlacement p = tvx::LoadPlacement(settings_, screen.width(), screen.height());
    setWindowFlag(Qt::WindowStaysOnTopHint, p.alwaysOnTop);
    setGeometry(p.left, p.top, std::max(p.width, kMinWidth), std::max(p.height, kMinHeight));
    show();
    if (p.maximised) QTimer::singleShot(0, this, [this] { showMaximized(); });
}

void CMainFrame::SetOpenLinkHook(std::function<void(const QString&)> hook) {
    openLinkHook_ = std::move(hook);
}

void CMainFrame::SetFacebookSignInHook(std::function<void(const std::string&)> hook) {
    facebookSignInHook_ = std::move(hook);
}

void CMainFrame::HandleCopyData(const QByteArray& block) {
    const std::optional<QString> text = tvx::ReadHandOffBlock(block);
    if (!text) return;
    if (text->startsWith(QStringLiteral("qnb://"))) {
        const std::string narrow = text->toStdString();
        std::string token;
        if (narrow.size() > 17) token = narrow.substr(12, narrow.size() - 12 - 5);
        if (token.empty()) {
            tvx::ShowMessageBox(this, QStringLiteral("Login failed! Please try again later. "),
                                QStringLiteral("Login Fail"), tvx::MbIcon::Error);
        } else if (facebookSignInHook_) {
            facebookSignInHook_(token);
        }
    } else if (text->startsWith(QStringLiteral("live://"))) {
        if (openLinkHook_) openLinkHook_(*text);
    }
}

void CMainFrame::ExitCommand() {
    StorePlacement();
    close();
}

tvx::LRESULT CMainFrame::HandleMessage(unsigned msg, tvx::WPARAM, tvx::LPARAM) {
    switch (msg) {
        case tvx::WM_FRAME_IGNORED_1042:
        case tvx::WM_FRAME_IGNORED_1043:
            return 0;
        default:
            return 0;
    }
}

void CMainFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    event->accept();
}

void CMainFrame::StorePlacement() {
    const QRect r = isMaximized() ? normalGeometry() : geometry();
    tvx::SavePlacementRect(settings_, r.x(), r.y(), r.width(), r.height());
}
