#include "app/MainFrame.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <ctime>

#include "engine/VideoEngine.h"
#include "platform/HandOff.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/settings/Preferences.h"
#include "platform/settings/SettingsNames.h"
#include "platform/settings/WindowPlacement.h"
#include "service/LinkResolution.h"
#include "view/ChildView.h"

CMainFrame::CMainFrame(tvx::SettingsStore& settings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), settings_(settings) {
    setWindowTitle(QStringLiteral("Tarvox"));
    setMinimumSize(kMinWidth, kMinHeight);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);

    view_ = new CChildView(nullptr, this, settings_, this);
    view_->setGeometry(rect());
    view_->show();
    // The engine reports to the view's playback session.
    engine_ = std::make_unique<tvx::VideoEngine>(&view_->Session(), view_, view_);
    view_->AttachEngine(engine_.get());
    view_->Session().SetTitleHook([this](const QString& title) { setWindowTitle(title); });
    ApplyPreferences();
}

CMainFrame::~CMainFrame() {
    // The engine goes first: its threads use the view.
    view_->AttachEngine(nullptr);
    engine_.reset();
}

void CMainFrame::ApplyPreferences() {
    // The view read the preference record; the engine takes its timeout.
    engine_->SetConnectTimeout(view_->Preferences().timeout);
}

void CMainFrame::PlaceAndShow() {
    QSize screen(1024, 768);
    if (QScreen* primary = QGuiApplication::primaryScreen()) screen = primary->geometry().size();
    const tvx::WindowPlacement p = tvx::LoadPlacement(settings_, screen.width(), screen.height());
    setWindowFlag(Qt::WindowStaysOnTopHint, p.alwaysOnTop);
    setGeometry(p.left, p.top, std::max(p.width, kMinWidth), std::max(p.height, kMinHeight));
    show();
    if (p.maximised) QTimer::singleShot(0, this, [this] { showMaximized(); });
    if (!startLink_.isEmpty()) QTimer::singleShot(0, this, [this] { OpenStartLink(); });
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
            // From the event loop: the caller (the hand-off) never waits on a box.
            QTimer::singleShot(0, this, [this] {
                tvx::ShowMessageBox(this, QStringLiteral("Login failed! Please try again later. "),
                                    QStringLiteral("Login Fail"), tvx::MbIcon::Error);
            });
        } else if (facebookSignInHook_) {
            facebookSignInHook_(token);
        }
    } else if (!text->isEmpty()) {
        OpenHandedLink(*text);
    }
}

bool CMainFrame::NeedsService(const QString& link) {
    return tvx::ClassifyLink(link) != tvx::LinkPath::Direct;
}

void CMainFrame::OpenHandedLink(const QString& link) {
    // Links the service resolves go to whoever waits for its configuration;
    // files and direct addresses open at once.
    if (NeedsService(link)) {
        // Without the service work nothing would ever answer: the link waits
        // with it (as before the configuration answer).
        if (openLinkHook_) openLinkHook_(link);
        return;
    }
    // From the event loop: the hand-off's sender never waits on the open.
    QTimer::singleShot(0, this, [this, link] {
        if (QFileInfo(link).isFile())
            view_->Opens().PlayLocalFile(link);
        else
            view_->Opens().OpenLink(link);
    });
}

void CMainFrame::OpenStartLink() {
    if (startLink_.isEmpty() || startLink_.startsWith(QStringLiteral("qnb://"))) return;
    OpenHandedLink(startLink_);
}

void CMainFrame::ExitCommand() {
    StorePlacement();
    close();
}

void CMainFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    view_->Session().Close();
    view_->OnFrameClosing();
    event->accept();
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    view_->setGeometry(rect());
}

void CMainFrame::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowStateChange) view_->SetMaximized(isMaximized());
    QWidget::changeEvent(event);
}

void CMainFrame::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    view_->setFocus();
}

void CMainFrame::Minimize() {
    showMinimized();
}

void CMainFrame::Maximize() {
    showMaximized();
}

void CMainFrame::Restore() {
    showNormal();
}

bool CMainFrame::StartMove(QPoint) {
    QWindow* handle = windowHandle();
    return handle && handle->startSystemMove();
}

bool CMainFrame::StartResize(Qt::Edges edges, QPoint) {
    QWindow* handle = windowHandle();
    return handle && handle->startSystemResize(edges);
}

void CMainFrame::SetAlwaysOnTop(bool on) {
    if (QWindow* handle = windowHandle(); handle && isVisible())
        handle->setFlag(Qt::WindowStaysOnTopHint, on);
    else
        setWindowFlag(Qt::WindowStaysOnTopHint, on);
}

void CMainFrame::StorePlacement() {
    const QRect r = isMaximized() ? normalGeometry() : geometry();
    tvx::SavePlacementRect(settings_, r.x(), r.y(), r.width(), r.height());
}
