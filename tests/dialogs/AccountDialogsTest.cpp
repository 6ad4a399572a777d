// The sign-in, register and info dialogs offscreen: texts, the order of the
// controls, sizes from dialog units, the "Sign In" enabling, the register
// checks, the exact results (UTF-8 JSON) and every way of leaving without
// a result.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <mutex>

#include "dialogs/DialogKit.h"
#include "dialogs/InfoDlgs.h"
#include "dialogs/RegisterDlg.h"
#include "dialogs/SignInDlg.h"
#include "platform/Messages.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

// The view's side: every message with its JSON text.
class RecordingTarget : public MessageTarget {
public:
    // Each call appends one entry in arrival order and returns zero. A null payload pointer is
    // stored as an empty string, so the tests that expect no result check that the vector is empty
    // instead of reading its text.
    LRESULT HandleMessage(unsigned msg, WPARAM, LPARAM lParam) override {
        const char* text = ParamPointer<char>(lParam);
        sent.push_back({msg, text ? std::string(text) : std::string()});
        return 0;
    }
    // The message code together with a byte copy of the payload, so the JSON is compared byte for
    // byte, UTF-8 included.
    std::vector<std::pair<unsigned, std::string>> sent;
};

// Installed through QDesktopServices as the handler for http URLs, it collects every URL the
// dialog asks to open instead of launching a browser. Catch has to stay a slot because the handler
// is invoked by its name.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void Catch(const QUrl& url) { urls << url; }
};

// Only a key press is sent, with no release; QDialog handles Escape on the press by rejecting.
void PressEscape(QWidget& widget) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&widget, &press);
}

// 11 pixels is the base size that dialog units are measured from. The 52 upper- and lower-case
// letters give the average character width, with one pixel of tolerance for rounding.
TEST(DialogKit, DialogUnitsFollowTheDialogFont) {
    const QFont font = DialogUnitFont();
    EXPECT_EQ(font.pixelSize(), 11);
    const QFontMetrics metrics(font);
    const QSize four = DialogUnitsToPixels(QSize(4, 8));
    // Four horizontal units are one average character, eight vertical ones a line.
    EXPECT_NEAR(four.width(),
                metrics.horizontalAdvance(
                    QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                    52.0,
                1.0);
    EXPECT_EQ(four.height(), metrics.height());
    // DialogFont takes a pixel size and a weight; the weight is compared as a raw QFont::Weight
    // value.
    const QFont title = DialogFont(18, 800);
    EXPECT_EQ(title.pixelSize(), 18);
    EXPECT_EQ(title.weight(), QFont::Weight(800));
}

// Labels with empty text are skipped so that spacer or picture labels stay out of the list. The
// position checks run after show(), once the dialog has been laid out.
TEST(SignInDialog, TextsOrderAndSize) {
    RecordingTarget view;
    CSignInDlg dialog(&view, QStringLiteral("http://127.0.0.1:8088"));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("SIGN IN"));
    QStringList labels;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (!label->text().isEmpty()) labels << label->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("Sign In to the Tarvox?")));
    EXPECT_TRUE(labels.contains(QStringLiteral(
        "If you have an account, enter it here. If you don't have an account, click button "
        "Create Account to Register new.")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Username")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Password")));
    EXPECT_EQ(dialog.CreateAccountButton()->text(), QStringLiteral("Create Account"));
    EXPECT_EQ(dialog.CancelButton()->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(dialog.SignInButton()->text(), QStringLiteral("Sign In"));
    EXPECT_TRUE(dialog.SignInButton()->isDefault());
    EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.UserEdit()->font().pixelSize(), 15);
    // Buttons left to right: Create Account, Cancel, Sign In; the user name
    // left of the password.
    EXPECT_LT(dialog.CreateAccountButton()->x(), dialog.CancelButton()->x());
    EXPECT_LT(dialog.CancelButton()->x(), dialog.SignInButton()->x());
    EXPECT_LT(dialog.UserEdit()->x(), dialog.PasswordEdit()->x());
    EXPECT_LT(dialog.UserEdit()->y(), dialog.SignInButton()->y());
    // 365 by 128 dialog units is the lower bound, and the width must stay under one and a half
    // times that bound. If the units come to 600 pixels wide, the dialog must be at least 600 and
    // under 900 pixels wide.
    const QSize units = DialogUnitsToPixels(QSize(365, 128));
    EXPECT_GE(dialog.width(), units.width());
    EXPECT_GE(dialog.height(), units.height());
    EXPECT_LT(dialog.width(), units.width() * 3 / 2);
    // The reset page is the base address given to the constructor with a fixed path appended, and
    // no slash is doubled where they join.
    EXPECT_EQ(dialog.ResetUrl(),
              QStringLiteral("http://127.0.0.1:8088/pelmora/user/reset_password.html"));
}

// The steps run one after another on the same dialog, so the button must follow the edits both
// ways, including turning off again when a field is cleared. The check before the loop covers the
// state before any text is set.
TEST(SignInDialog, SignInIsEnabledExactlyWhileBothFieldsHoldText) {
    RecordingTarget view;
    CSignInDlg dialog(&view, QStringLiteral("http://s"));
    struct Step {
        const char* user;
        const char* pass;
        bool enabled;
    };
    const Step steps[] = {{"", "", false},    {"ann", "", false}, {"ann", "p", true},
                          {"ann", "", false}, {"", "p", false},   {"a", "pw", true}};
    EXPECT_FALSE(dialog.SignInButton()->isEnabled());
    for (const Step& s : steps) {
        dialog.UserEdit()->setText(QString::fromUtf8(s.user));
        dialog.PasswordEdit()->setText(QString::fromUtf8(s.pass));
        EXPECT_EQ(dialog.SignInButton()->isEnabled(), s.enabled) << s.user << "/" << s.pass;
    }
}

// In the expected text the keys are in alphabetical order with no spaces. The quote and the
// backslash in the password are escaped, while the non-ASCII characters stay as raw UTF-8.
TEST(SignInDialog, SignInSendsTheCompactUtf8FormAndCloses) {
    RecordingTarget view;
    CSignInDlg dialog(&view, QStringLiteral("http://s"));
    dialog.show();
    dialog.UserEdit()->setText(QStringLiteral("zoë@example.org"));
    dialog.PasswordEdit()->setText(QStringLiteral("pä\"ss\\wörd ✓"));
    dialog.SignInButton()->click();
    ASSERT_EQ(view.sent.size(), 1u);
    EXPECT_EQ(view.sent[0].first, unsigned(WM_SIGNIN_RESULT));
    EXPECT_EQ(view.sent[0].second,
              "{\"pass\":\"pä\\\"ss\\\\wörd ✓\",\"user\":\"zoë@example.org\"}");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

// Ways 0, 1 and 2 are the Cancel button, the Escape key and closing the window. Each uses a fresh
// dialog with both fields filled, so Sign In would be enabled, yet nothing may be sent.
TEST(SignInDialog, CancelEscapeAndTheCloseBoxSendNothing) {
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        RecordingTarget view;
        CSignInDlg dialog(&view, QStringLiteral("http://s"));
        dialog.show();
        dialog.UserEdit()->setText(QStringLiteral("ann"));
        dialog.PasswordEdit()->setText(QStringLiteral("pw"));
        if (way == 0) dialog.CancelButton()->click();
        if (way == 1) PressEscape(dialog);
        if (way == 2) dialog.close();
        EXPECT_TRUE(view.sent.empty());
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_FALSE(dialog.isVisible());
    }
}

// The URL handler is installed only around the two link activations. Only the reset URL may reach
// it, so any other link target the label reports is not opened.
TEST(SignInDialog, CreateAccountEndsWithItsOwnCodeAndTheLinkOpensTheResetPage) {
    RecordingTarget view;
    CSignInDlg dialog(&view, QStringLiteral("http://127.0.0.1:8088"));
    dialog.show();
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "Catch");
    emit dialog.ResetLink()->linkActivated(dialog.ResetUrl());
    emit dialog.ResetLink()->linkActivated(QStringLiteral("http://elsewhere/"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    ASSERT_EQ(catcher.urls.size(), 1);
    EXPECT_EQ(catcher.urls[0].toString(),
              QStringLiteral("http://127.0.0.1:8088/pelmora/user/reset_password.html"));
    EXPECT_TRUE(dialog.ResetLink()->text().contains(QStringLiteral("Forgot your password?")));
    // Create Account ends the dialog with CSignInDlg::kCreateAccount as its result rather than
    // Accepted, and it sends no message.
    dialog.CreateAccountButton()->click();
    EXPECT_EQ(dialog.result(), CSignInDlg::kCreateAccount);
    EXPECT_TRUE(view.sent.empty());
}

// Each case uses a fresh dialog, and a failing check sets the error line while the dialog stays
// open. The cases show that emptiness is checked before matching: an empty nickname wins even
// though the passwords also differ. The e-mail comparison is case sensitive.
TEST(RegisterDialog, ChecksInOrderThenSendsTheForm) {
    struct Case {
        const char* nickname;
        const char* email;
        const char* email2;
        const char* pass;
        const char* pass2;
        const char* error;  // null: sent
        const char* json = nullptr;
    };
    const Case cases[] = {
        {"", "a@b", "a@b", "p1", "p2", "* Please fill all fields"},
        {"nick", "a@b", "a@b", "", "", "* Please fill all fields"},
        {"nick", "", "", "pw", "pw", "* Please fill all fields"},
        {"nick", "a@b", "", "pw", "pw", "* Please fill all fields"},
        {"nick", "Ann@b", "ann@b", "pw", "pw", "* Email or Password don't match"},
        {"nick", "a@b", "a@b", "pw", "PW", "* Email or Password don't match"},
        {"Zoë", "zoë@b", "zoë@b", "pä\"w", "pä\"w", nullptr,
         R"({"email":"zoë@b","pass":"pä\"w","user":"Zoë"})"},
        // No checks of the e-mail's form or the password's length.
        {"n", "x", "x", "1", "1", nullptr, R"({"email":"x","pass":"1","user":"n"})"},
    };
    for (const Case& c : cases) {
        // Starting the chain with a std::string lets the const char* parts concatenate.
        SCOPED_TRACE(c.nickname + std::string("/") + c.email + "/" + c.pass);
        RecordingTarget view;
        CRegisterDlg dialog(&view);
        dialog.show();
        // The error line starts empty, so any text in it after the click comes from that click.
        EXPECT_TRUE(dialog.ErrorLine()->text().isEmpty());
        dialog.NicknameEdit()->setText(QString::fromUtf8(c.nickname));
        dialog.EmailEdit()->setText(QString::fromUtf8(c.email));
        dialog.EmailAgainEdit()->setText(QString::fromUtf8(c.email2));
        dialog.PasswordEdit()->setText(QString::fromUtf8(c.pass));
        dialog.PasswordAgainEdit()->setText(QString::fromUtf8(c.pass2));
        dialog.RegisterButton()->click();
        if (c.error) {
            EXPECT_EQ(dialog.ErrorLine()->text(), QString::fromUtf8(c.error));
            EXPECT_TRUE(view.sent.empty());
            EXPECT_TRUE(dialog.isVisible());
        } else {
            ASSERT_EQ(view.sent.size(), 1u);
            EXPECT_EQ(view.sent[0].first, unsigned(WM_REGISTER_RESULT));
            // As with sign-in, the keys are sorted, and the nickname is written under the key
            // user.
            EXPECT_EQ(view.sent[0].second, c.json);
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
        }
    }
}

// The grey window and the red error line are checked through the palettes, and the lower size
// bound here is 243 by 148 dialog units.
TEST(RegisterDialog, LooksAndLeavesWithoutSending) {
    RecordingTarget view;
    CRegisterDlg dialog(&view);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("REGISTER ACCOUNT"));
    EXPECT_EQ(dialog.palette().color(QPalette::Window), QColor(0xF0, 0xF0, 0xF0));
    EXPECT_EQ(dialog.ErrorLine()->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.PasswordAgainEdit()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.EmailEdit()->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(dialog.RegisterButton()->isDefault());
    // Rows top to bottom in their order.
    const QLineEdit* edits[] = {dialog.NicknameEdit(), dialog.EmailEdit(), dialog.EmailAgainEdit(),
                                dialog.PasswordEdit(), dialog.PasswordAgainEdit()};
    // Each row must lie strictly below the one before it.
    for (int i = 1; i < 5; ++i) EXPECT_LT(edits[i - 1]->y(), edits[i]->y());
    const QSize units = DialogUnitsToPixels(QSize(243, 148));
    EXPECT_GE(dialog.width(), units.width());
    EXPECT_GE(dialog.height(), units.height());
    dialog.NicknameEdit()->setText(QStringLiteral("n"));
    // Escape still rejects after some typing, and the partial input is not sent.
    PressEscape(dialog);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(view.sent.empty());
}

TEST(ChannelInfoDialog, ShowsTheRecordAndTheLinkOnlyWhenAllowed) {
    Channel record;
    record.Name = QStringLiteral("Nachrichten");
    record.Code = QStringLiteral("AB12");
    record.Language = QStringLiteral("de");
    record.LikeCount = QStringLiteral("5");
    record.ViewByAll = QStringLiteral("120");
    record.UserName = QStringLiteral("Zoë");
    record.LastOnline = QStringLiteral("2026-12-01 10:00:00");
    record.URL = QStringLiteral("rtmp://127.0.0.1/live/x");
    // Of the three ShowURL values tried, only "0" shows the stream URL; "1" and the empty string
    // both show N/A.
    for (const auto& [show, link] :
         {std::pair{"0", "rtmp://127.0.0.1/live/x"}, std::pair{"1", "N/A"}, std::pair{"", "N/A"}}) {
        SCOPED_TRACE(show);
        record.ShowURL = QString::fromLatin1(show);
        CChannelInfoDlg dialog;
        dialog.Load(record);
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("CHANNEL INFO"));
        EXPECT_EQ(dialog.LinkText(), QString::fromLatin1(link));
        EXPECT_TRUE(dialog.LinkEdit()->isReadOnly());
        const QString values[] = {record.Name,      record.Code,      record.Language,
                                  record.LikeCount, record.ViewByAll, record.UserName,
                                  record.LastOnline};
        // ValueText indices 0 to 6 follow the order of the values array.
        for (int i = 0; i < 7; ++i) EXPECT_EQ(dialog.ValueText(i), values[i]);
        QStringList labels;
        for (QLabel* label : dialog.findChildren<QLabel*>()) labels << label->text();
        for (const char* name :
             {"Name", "Code", "Language", "Like", "Views", "Creator", "Last Online", "Link"})
            EXPECT_TRUE(labels.contains(QString::fromLatin1(name))) << name;
        // Escape hides this dialog too; no result code is checked.
        PressEscape(dialog);
        EXPECT_FALSE(dialog.isVisible());
    }
}

// The read-only field ignores a typed key but still allows selecting and copying, so the ID ends
// up on the application clipboard unchanged.
TEST(AboutDialog, DeviceIdCanBeCopiedButNotChanged) {
    CAboutBoxDlg dialog;
    dialog.SetDeviceId(QStringLiteral("0123456789abcdef0123456789abcdef"));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(dialog.ProductLabel()->text(), QStringLiteral("Tarvox"));
    EXPECT_EQ(dialog.ProductLabel()->font().pixelSize(), 19);
    EXPECT_EQ(dialog.VersionLabel()->text(), QStringLiteral("Version 1.60"));
    QStringList labels;
    for (QLabel* label : dialog.findChildren<QLabel*>()) labels << label->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("Devide ID:")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Developed by QNB")));
    QLineEdit* id = dialog.DeviceIdEdit();
    EXPECT_TRUE(id->isReadOnly());
    id->setFocus();
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(id, &typed);
    EXPECT_EQ(id->text(), QStringLiteral("0123456789abcdef0123456789abcdef"));
    id->selectAll();
    id->copy();
    EXPECT_EQ(QApplication::clipboard()->text(),
              QStringLiteral("0123456789abcdef0123456789abcdef"));
}

// The dialog is built without a message target, so signing out is reported only through the
// Accepted result and the closed window.
TEST(UserInfoDialog, SignOutClosesTheDialogWithoutSendingItself) {
    CUserInfoDlg dialog;
    dialog.SetAccount(QStringLiteral("Zoë"), QStringLiteral("zoe@example.org"));
    dialog.show();
    EXPECT_EQ(dialog.NameLabel()->text(), QStringLiteral("Zoë"));
    EXPECT_EQ(dialog.EmailLabel()->text(), QStringLiteral("zoe@example.org"));
    EXPECT_EQ(dialog.SignOutButton()->text(), QStringLiteral("Sign Out"));
    dialog.SignOutButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace tvx

#include "AccountDialogsTest.moc"
