// The stream dialogs offscreen: the stream editor (inputs and checks -> the
// record it sends, the capacities, the locked link of an encrypted stream),
// the rate dialog's stars, the report dialog's reasons and the block list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <functional>
#include <optional>

#include "dialogs/StreamActionDlgs.h"
#include "dialogs/StreamEditorDlg.h"
#include "platform/Messages.h"
#include "platform/settings/BlockLists.h"
#include "service/LinkCipher.h"
#include "service/Records.h"

namespace tvx {
namespace {

// The view's side: keeps copies of what the dialogs send.
class StreamTarget : public MessageTarget {
public:
    // Records each message the dialogs send and decodes its parameters by message type. The
    // pointed-to values are copied into a Sent entry during the call, so the tests can check them
    // after the dialog has returned. Messages of other types are kept with only their number.
    LRESULT HandleMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override {
        Sent s;
        s.msg = msg;
        switch (msg) {
            case WM_ADD_STREAM:
                s.record = *ParamPointer<Channel>(lParam);
                break;
            case WM_UPDATE_STREAM:
                // For an update, wParam points at the password string and lParam at the record;
                // wParam is cast because ParamPointer takes an LPARAM.
                s.text = *ParamPointer<QString>(static_cast<LPARAM>(wParam));
                s.record = *ParamPointer<Channel>(lParam);
                break;
            case WM_RATE_RESULT:
                // A rating arrives as text in wParam, the comment in lParam.
                s.text = *ParamPointer<QString>(static_cast<LPARAM>(wParam));
                s.comment = *ParamPointer<QString>(lParam);
                break;
            case WM_REPORT_RESULT:
                // A report carries only the reason text, in lParam.
                s.text = *ParamPointer<QString>(lParam);
                break;
            default:
                break;
        }
        // The hook runs before the entry is stored, so it sees the dialog exactly as it is while
        // the message goes out.
        if (onSend) onSend();
        sent.push_back(s);
        return 0;
    }
    // One entry per message. Fields that a message type does not fill keep their defaults: msg 0,
    // empty strings and a default Channel.
    struct Sent {
        unsigned msg = 0;
        Channel record;
        QString text;  // password (update), rating, reason
        QString comment;
    };
    std::vector<Sent> sent;
    // Optional; when it is empty, HandleMessage only records.
    std::function<void()> onSend;
};

// Produces the sealed form that a stored encrypted stream keeps in its URL: the link encrypted
// under the key derived from the password. A failed encryption gives an empty string instead of
// throwing.
QString Sealed(const QString& link, const QString& password) {
    LinkCipher cipher;
    cipher.SetKey(DerivePasswordKey(password.toStdString()));
    return QString::fromStdString(cipher.Encrypt(link.toStdString()).value_or(""));
}

// A click on a radio button's indicator (its text may end well before the
// middle of the widget).
void ClickRadio(QRadioButton* radio) {
    // x = 6 aims at the indicator on the left, and the vertical middle stays inside it.
    QTest::mouseClick(radio, Qt::LeftButton, Qt::NoModifier, QPoint(6, radio->height() / 2));
}

void Type(QWidget* widget, const QString& text) {
    // Sends the text as one key press per character, after giving the widget focus as a person
    // typing would. Handlers that react to each change, such as the length note and the unlocking,
    // see every step.
    widget->setFocus();
    QTest::keyClicks(widget, text);
}

// ---- Stream editor -----------------------------------------------------------------------

TEST(StreamEditor, FormTextsLanguagesAndCapacities) {
    StreamTarget view;
    // Both modes share the same form; only the title and the OK button's text differ.
    for (const auto mode : {CStreamEditorDlg::Mode::Add, CStreamEditorDlg::Mode::Update}) {
        const bool add = mode == CStreamEditorDlg::Mode::Add;
        CStreamEditorDlg dialog(mode, &view);
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), add ? "ADD CHANNEL" : "UPDATE CHANNEL");
        EXPECT_EQ(dialog.OkButton()->text(), add ? "Add" : "Update");
        EXPECT_TRUE(dialog.OkButton()->isDefault());
        // Labels with empty text are skipped, so the list holds only the captions, in the order
        // findChildren returns them.
        QStringList labels;
        for (QLabel* label : dialog.findChildren<QLabel*>())
            if (!label->text().isEmpty()) labels << label->text();
        EXPECT_EQ(labels, QStringList({"Name", "Description", "Link (URL)", "Language", "Password",
                                       "Retype Pass"}));
        EXPECT_EQ(dialog.ShareCheck()->text(), "Share with the community");
        EXPECT_EQ(dialog.ShowUrlCheck()->text(), "Show URL");
        EXPECT_EQ(dialog.EncryptCheck()->text(), "Encrypt link");
        EXPECT_EQ(dialog.NameEdit()->font().pixelSize(), 15);
        // Capacities of the record, in UTF-16 units.
        EXPECT_EQ(dialog.NameEdit()->maxLength(), 1023);
        EXPECT_EQ(dialog.DescriptionEdit()->maxLength(), 255);
        EXPECT_EQ(dialog.LanguageBox()->lineEdit()->maxLength(), 99);
        EXPECT_EQ(dialog.PasswordEdit()->maxLength(), 99);
        // Opening: English, the two options checked, encryption off.
        EXPECT_EQ(dialog.LanguageBox()->currentText(), "English");
        EXPECT_TRUE(dialog.ShareCheck()->isChecked());
        EXPECT_TRUE(dialog.ShowUrlCheck()->isChecked());
        EXPECT_FALSE(dialog.EncryptCheck()->isChecked());
        // With encryption off, both password fields are disabled; clicking the box enables both,
        // so the fields follow the box's state.
        EXPECT_FALSE(dialog.PasswordEdit()->isEnabled());
        EXPECT_FALSE(dialog.RetypeEdit()->isEnabled());
        dialog.EncryptCheck()->click();
        EXPECT_TRUE(dialog.PasswordEdit()->isEnabled());
        EXPECT_TRUE(dialog.RetypeEdit()->isEnabled());
        // The name edit has the focus at opening.
        EXPECT_EQ(dialog.focusWidget(), dialog.NameEdit());
    }
    // The 75 languages, spellings kept, shown sorted.
    const QStringList& languages = CStreamEditorDlg::Languages();
    EXPECT_EQ(languages.size(), 75);
    EXPECT_EQ(languages.front(), "Afrikaans");
    EXPECT_EQ(languages.back(), "Welsh");
    EXPECT_TRUE(languages.contains("Ucrainian"));
    EXPECT_TRUE(languages.contains("Inuktitut (Eskimo)"));
    EXPECT_TRUE(languages.contains("Tagalog-Filipino"));
    CStreamEditorDlg dialog(CStreamEditorDlg::Mode::Add, &view);
    QComboBox* box = dialog.LanguageBox();
    // The combo box holds all 75 names.
    ASSERT_EQ(box->count(), 75);
    // Each neighbouring pair must compare strictly less, ignoring case. This proves the sorting
    // and also that no name appears twice.
    for (int i = 1; i < box->count(); ++i)
        EXPECT_LT(QString::compare(box->itemText(i - 1), box->itemText(i), Qt::CaseInsensitive), 0);
}

// The record's fields a sent case expects.
struct Expected {
    QString name, url, privacy, showUrl, password, language;
    int encrypted;
};

// One scenario: input runs on the shown dialog before OK is clicked. When sent is false the dialog
// must refuse, and e is not read.
struct EditorCase {
    const char* what;
    CStreamEditorDlg::Mode mode;
    std::function<void(CStreamEditorDlg&)> input;
    bool sent;
    Expected e;
};

TEST(StreamEditor, InputsAndChecksGiveTheRecordSent) {
    using M = CStreamEditorDlg::Mode;
    // Returns an input that sets the name and replaces the whole link text. The name and link are
    // captured by value, so the closure outlives the call.
    auto fill = [](const QString& name, const QString& link) {
        return [=](CStreamEditorDlg& d) {
            d.NameEdit()->setText(name);
            d.LinkEdit()->setPlainText(link);
        };
    };
    // Chains two inputs in order; nesting it chains more.
    auto then = [](std::function<void(CStreamEditorDlg&)> a,
                   std::function<void(CStreamEditorDlg&)> b) {
        return [=](CStreamEditorDlg& d) {
            a(d);
            b(d);
        };
    };
    // Turns encryption on and fills both password fields, which may differ on purpose.
    auto encrypt = [](const QString& pass, const QString& retype) {
        return [=](CStreamEditorDlg& d) {
            d.EncryptCheck()->setChecked(true);
            d.PasswordEdit()->setText(pass);
            d.RetypeEdit()->setText(retype);
        };
    };
    const QString link = QStringLiteral("http://host/a?x=1&y=2");
    // A stored record with sharing off (Privacy "1"), the URL shown (ShowURL "0") and a language
    // outside the list. The update cases use it to show that loaded values go out unchanged.
    Channel sharedOff;
    sharedOff.SongId = QStringLiteral("77");
    sharedOff.Name = QStringLiteral("Old");
    sharedOff.URL = QStringLiteral("rtmp://h/live");
    sharedOff.Privacy = QStringLiteral("1");
    sharedOff.ShowURL = QStringLiteral("0");
    sharedOff.Language = QStringLiteral("Klingon");
    auto load = [](const Channel& r) { return [=](CStreamEditorDlg& d) { d.Load(r); }; };

    const EditorCase cases[] = {
        {"defaults", M::Add, fill("News", link), true, {"News", link, "0", "0", "", "English", 0}},
        {"both options off",
         M::Add,
         then(fill("News", link),
              [](CStreamEditorDlg& d) {
                  // Both options are off, so the record gets "1" for each.
                  d.ShareCheck()->setChecked(false);
                  d.ShowUrlCheck()->setChecked(false);
              }),
         true,
         {"News", link, "1", "1", "", "English", 0}},
        {"passwords differ", M::Add, then(fill("News", link), encrypt("abc", "abd")), false, {}},
        {"empty password", M::Add, then(fill("News", link), encrypt("", "")), false, {}},
        {"equal passwords",
         M::Add,
         then(fill("News", link), encrypt("päss", "päss")),
         true,
         {"News", link, "0", "0", "päss", "English", 1}},
        {"password typed, then encryption unchecked",
         M::Add,
         then(then(fill("News", link), encrypt("secret", "secret")),
              [](CStreamEditorDlg& d) { d.EncryptCheck()->setChecked(false); }),
         true,
         {"News", link, "0", "0", "", "English", 0}},
        {"empty link", M::Add, fill("News", ""), false, {}},
        {"empty name", M::Add, fill("", link), false, {}},
        {"link of spaces only", M::Add, fill("News", " \n "), false, {}},
        {"pasted link with a line break",
         M::Add,
         fill("News", link + "\n"),
         true,
         {"News", link, "0", "0", "", "English", 0}},
        {"typed language",
         M::Add,
         then(fill("News", link),
              [](CStreamEditorDlg& d) {
                  // The language box is editable; a name outside the list is sent as typed.
                  d.LanguageBox()->setEditText(QStringLiteral("Plattdüütsch"));
              }),
         true,
         {"News", link, "0", "0", "", "Plattdüütsch", 0}},
        {"link at the capacity",
         M::Add,
         fill("News", "http://h/" + QString(1014, 'a')),
         true,
         {"News", "http://h/" + QString(1014, 'a'), "0", "0", "", "English", 0}},
        {"link over the capacity",
         M::Add,
         fill("News", "http://h/" + QString(1015, 'a')),
         false,
         {}},
        {"update unchanged keeps \"1\"",
         M::Update,
         load(sharedOff),
         true,
         {"Old", "rtmp://h/live", "1", "0", "", "Klingon", 0}},
        {"update accepts an empty name",
         M::Update,
         then(load(sharedOff), [](CStreamEditorDlg& d) { d.NameEdit()->clear(); }),
         true,
         {"", "rtmp://h/live", "1", "0", "", "Klingon", 0}},
        {"update encrypting a plain stream",
         M::Update,
         then(load(sharedOff), encrypt("neu", "neu")),
         true,
         {"Old", "rtmp://h/live", "1", "0", "neu", "Klingon", 1}},
    };
    // A fresh view and dialog for each case, so no message or state carries over.
    for (const EditorCase& c : cases) {
        SCOPED_TRACE(c.what);
        StreamTarget view;
        CStreamEditorDlg dialog(c.mode, &view);
        // The dialog is shown before the input so that its visibility afterwards tells whether OK
        // closed it.
        dialog.show();
        c.input(dialog);
        dialog.OkButton()->click();
        // A refused case sends nothing, keeps the dialog open and sets a note giving the reason.
        if (!c.sent) {
            EXPECT_TRUE(view.sent.empty());
            EXPECT_TRUE(dialog.isVisible());  // stays open
            EXPECT_FALSE(dialog.Note().isEmpty());
            continue;
        }
        // An accepted case sends exactly one message and closes the dialog as Accepted.
        ASSERT_EQ(view.sent.size(), 1u);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        const StreamTarget::Sent& s = view.sent.front();
        EXPECT_EQ(s.msg, c.mode == M::Add ? WM_ADD_STREAM : WM_UPDATE_STREAM);
        EXPECT_EQ(s.record.Name, c.e.name);
        EXPECT_EQ(s.record.URL, c.e.url);
        EXPECT_EQ(s.record.Privacy, c.e.privacy);
        EXPECT_EQ(s.record.ShowURL, c.e.showUrl);
        EXPECT_EQ(s.record.Password, c.e.password);
        EXPECT_EQ(s.record.EncryptedPassword, c.e.encrypted);
        EXPECT_EQ(s.record.Language, c.e.language);
        // Update keeps the loaded SongId, and wParam repeats the password that the record carries.
        if (c.mode == M::Update) {
            EXPECT_EQ(s.record.SongId, "77");
            EXPECT_EQ(s.text, c.e.password);  // wParam: the password
        }
    }
}

// Return in the multi-line link edit, where it would normally add a line break, submits the form
// instead, and the URL arrives without one.
TEST(StreamEditor, ReturnInTheLinkAddsAndEscapeSendsNothing) {
    StreamTarget view;
    CStreamEditorDlg dialog(CStreamEditorDlg::Mode::Add, &view);
    dialog.show();
    dialog.NameEdit()->setText(QStringLiteral("News"));
    Type(dialog.LinkEdit(), QStringLiteral("http://h/x"));
    QTest::keyClick(dialog.LinkEdit(), Qt::Key_Return);
    ASSERT_EQ(view.sent.size(), 1u);
    EXPECT_EQ(view.sent[0].record.URL, "http://h/x");  // no line break in it

    StreamTarget other;
    CStreamEditorDlg second(CStreamEditorDlg::Mode::Add, &other);
    second.show();
    second.NameEdit()->setText(QStringLiteral("News"));
    second.LinkEdit()->setPlainText(QStringLiteral("http://h/x"));
    // Escape pressed inside a field closes the dialog and sends nothing, even with a complete
    // form.
    QTest::keyClick(second.NameEdit(), Qt::Key_Escape);
    EXPECT_FALSE(second.isVisible());
    EXPECT_TRUE(other.sent.empty());
}

TEST(StreamEditor, ALinkOverTheCapacityShowsItsNoteWhileTyped) {
    StreamTarget view;
    CStreamEditorDlg dialog(CStreamEditorDlg::Mode::Add, &view);
    dialog.show();
    // 1023 units is exactly the capacity, so there is no note yet.
    dialog.LinkEdit()->setPlainText(QString(1023, 'a'));
    EXPECT_TRUE(dialog.Note().isEmpty());
    // One more typed character makes 1024. The note appears at once, and the link edit, unlike the
    // line edits with a maxLength, does not cut the text.
    Type(dialog.LinkEdit(), QStringLiteral("b"));
    EXPECT_TRUE(dialog.Note().contains("too long")) << dialog.Note().toStdString();
    // Nothing was cut.
    EXPECT_EQ(dialog.LinkEdit()->toPlainText().size(), 1024);
    // Back at 1023, the note clears.
    QTest::keyClick(dialog.LinkEdit(), Qt::Key_Backspace);
    EXPECT_TRUE(dialog.Note().isEmpty());
}

TEST(StreamEditor, AnEncryptedStreamIsSavedOnlyWithItsPassword) {
    const QString link = QStringLiteral("http://127.0.0.1:8088/media/demo-life.mkv");
    Channel stream;
    stream.SongId = QStringLiteral("12");
    stream.Name = QStringLiteral("Protected");
    // The stored record holds the sealed link and EncryptedPassword 1; the password itself is not
    // in the record.
    stream.URL = Sealed(link, QStringLiteral("tarvox"));
    stream.EncryptedPassword = 1;
    stream.Privacy = QStringLiteral("0");
    stream.ShowURL = QStringLiteral("1");
    StreamTarget view;
    CStreamEditorDlg dialog(CStreamEditorDlg::Mode::Update, &view);
    dialog.Load(stream);
    dialog.show();
    // Opens checked, the link locked (never the sealed text as a link).
    EXPECT_TRUE(dialog.EncryptCheck()->isChecked());
    EXPECT_TRUE(dialog.PasswordEdit()->isEnabled());
    EXPECT_TRUE(dialog.PasswordEdit()->text().isEmpty());
    EXPECT_TRUE(dialog.LinkLocked());
    EXPECT_TRUE(dialog.LinkEdit()->isReadOnly());
    EXPECT_TRUE(dialog.LinkEdit()->toPlainText().isEmpty());
    // A rename made while the link is locked must survive into the record that is finally sent.
    dialog.NameEdit()->setText(QStringLiteral("Renamed"));

    // A wrong password: stays open with a note.
    dialog.PasswordEdit()->setText(QStringLiteral("falsch"));
    dialog.RetypeEdit()->setText(QStringLiteral("falsch"));
    dialog.OkButton()->click();
    EXPECT_TRUE(view.sent.empty());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.Note().contains("Wrong password")) << dialog.Note().toStdString();
    // Publishing the locked link unencrypted needs the password first.
    dialog.EncryptCheck()->setChecked(false);
    dialog.OkButton()->click();
    EXPECT_TRUE(view.sent.empty());
    EXPECT_TRUE(dialog.Note().contains("locked")) << dialog.Note().toStdString();

    // The right password unlocks the link as it is typed.
    dialog.EncryptCheck()->setChecked(true);
    dialog.PasswordEdit()->clear();
    Type(dialog.PasswordEdit(), QStringLiteral("tarvox"));
    EXPECT_FALSE(dialog.LinkLocked());
    EXPECT_FALSE(dialog.LinkEdit()->isReadOnly());
    EXPECT_EQ(dialog.LinkEdit()->toPlainText(), link);
    // The retype must match before OK sends.
    dialog.RetypeEdit()->setText(QStringLiteral("tarvox"));
    dialog.OkButton()->click();
    ASSERT_EQ(view.sent.size(), 1u);
    // The record goes out with the rename, the password, EncryptedPassword 1 and the loaded SongId
    // and ShowURL.
    const Channel& sent = view.sent[0].record;
    EXPECT_EQ(sent.Name, "Renamed");
    EXPECT_EQ(sent.URL, link);  // the plain link: the service seals it again
    EXPECT_EQ(sent.Password, "tarvox");
    EXPECT_EQ(sent.EncryptedPassword, 1);
    EXPECT_EQ(sent.SongId, "12");
    EXPECT_EQ(sent.ShowURL, "1");
}

// An encrypted stream whose password is entered and whose encryption is then turned off goes out
// as a plain stream: the plain link, no password, EncryptedPassword 0. No retype is needed on this
// path.
TEST(StreamEditor, AnUnlockedLinkMayBePublishedUnencrypted) {
    const QString link = QStringLiteral("rtsp://127.0.0.1/cam");
    Channel stream;
    stream.SongId = QStringLiteral("3");
    stream.URL = Sealed(link, QStringLiteral("pw"));
    stream.EncryptedPassword = 1;
    StreamTarget view;
    CStreamEditorDlg dialog(CStreamEditorDlg::Mode::Update, &view);
    dialog.Load(stream);
    dialog.show();
    dialog.PasswordEdit()->setText(QStringLiteral("pw"));
    dialog.EncryptCheck()->setChecked(false);
    dialog.OkButton()->click();
    ASSERT_EQ(view.sent.size(), 1u);
    EXPECT_EQ(view.sent[0].record.URL, link);
    EXPECT_EQ(view.sent[0].record.Password, "");
    EXPECT_EQ(view.sent[0].record.EncryptedPassword, 0);
}

TEST(StreamEditor, WrongPasswordsNeverUnsealAnything) {
    // A wrong key passes the padding check about once in 256 tries; what it
    // gives must not pass for a link.
    const QString sealed = Sealed(QStringLiteral("http://127.0.0.1/some/stream.flv"), "right");
    // The right password gives the link back.
    EXPECT_EQ(UnsealLink(sealed, QStringLiteral("right")), "http://127.0.0.1/some/stream.flv");
    // 3000 wrong passwords: at about one in 256, roughly a dozen are expected to pass the padding
    // check, and every one must still give nothing. ASSERT stops at the first failure and prints
    // its index.
    for (int i = 0; i < 3000; ++i)
        ASSERT_FALSE(UnsealLink(sealed, QStringLiteral("wrong%1").arg(i))) << i;
    // Text that is not base64, and an empty password, also give nothing.
    EXPECT_FALSE(UnsealLink(QStringLiteral("not base64!"), QStringLiteral("right")));
    EXPECT_FALSE(UnsealLink(sealed, QString()));
}

// ---- Rate ----------------------------------------------------------------------------------

TEST(RateDialog, StarsFollowTheClickRule) {
    // Each row is the rating before, the star clicked and the rating after. Clicking a star at or
    // below the current rating sets the rating to one less than that star: 3 click 3 gives 2, 3
    // click 1 gives 0, 5 click 5 gives 4. Clicking above the rating sets the star's number: 3
    // click 5 gives 5, 0 click 4 gives 4.
    const struct {
        int rating, click, after;
    } rows[] = {{3, 3, 2}, {3, 5, 5}, {3, 1, 0}, {1, 1, 0}, {0, 4, 4}, {5, 5, 4}, {2, 3, 3}};
    StreamTarget view;
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.rating << " click " << r.click);
        CRateChannelDlg dialog(&view);
        dialog.SetRating(r.rating);
        dialog.show();
        QTest::mouseClick(dialog.Star(r.click), Qt::LeftButton);
        EXPECT_EQ(dialog.Rating(), r.after);
        // Stars 1 up to the new rating are lit, and all others are dark.
        for (int k = 1; k <= 5; ++k) EXPECT_EQ(dialog.Star(k)->Lit(), k <= r.after) << k;
    }
}

TEST(RateDialog, TextsOpeningAndWhatRateSends) {
    StreamTarget view;
    CRateChannelDlg dialog(&view);
    dialog.SetRating(9);  // outside 1..5: nothing lit
    // 300 characters are cut to 249 on loading.
    dialog.SetComment(QString(300, 'c'));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "Rate Channel");
    EXPECT_EQ(dialog.Rating(), 0);
    for (int k = 1; k <= 5; ++k) EXPECT_FALSE(dialog.Star(k)->Lit());
    EXPECT_EQ(dialog.CommentEdit()->toPlainText().size(), 249);
    EXPECT_EQ(dialog.focusWidget(), dialog.CommentEdit());
    QStringList labels;
    // Here every label is taken, unfiltered; exactly these two captions exist.
    for (QLabel* label : dialog.findChildren<QLabel*>()) labels << label->text();
    EXPECT_EQ(labels, QStringList({"Click the star to rate", "Comment"}));
    EXPECT_EQ(dialog.RateButton()->text(), "Rate");
    // The Rate button uses a 16-pixel font.
    EXPECT_EQ(dialog.RateButton()->font().pixelSize(), 16);
    // The star images are drawn: a lit star differs from an unlit one.
    const QImage unlit = dialog.Star(1)->grab().toImage();
    // At rating 0, a click on star 1 lights it, making the rating 1.
    dialog.ClickStar(1);
    const QImage lit = dialog.Star(1)->grab().toImage();
    EXPECT_NE(lit, unlit);
    // A second click on the lit star 1 lowers the rating to 0 again, so Rate sends "0".
    dialog.ClickStar(1);

    dialog.CommentEdit()->setPlainText(QStringLiteral("gut ✓"));
    dialog.RateButton()->click();
    ASSERT_EQ(view.sent.size(), 1u);
    EXPECT_EQ(view.sent[0].msg, WM_RATE_RESULT);
    EXPECT_EQ(view.sent[0].text, "0");  // nothing lit
    EXPECT_EQ(view.sent[0].comment, "gut ✓");
    EXPECT_FALSE(dialog.isVisible());
}

// ---- Report ---------------------------------------------------------------------------------

TEST(ReportDialog, ReasonsAndTheReportButton) {
    StreamTarget view;
    {
        ReportDlg dialog(&view);
        dialog.show();
        EXPECT_EQ(dialog.windowTitle(), "REPORT");
        EXPECT_EQ(dialog.findChild<QLabel*>()->text(), "Flag as inappropriate");
        // The first reason is chosen at opening, so Report is usable at once.
        EXPECT_TRUE(dialog.Radio(ReportDlg::kSexual)->isChecked());
        EXPECT_TRUE(dialog.ReportButton()->isEnabled());
    }
    // Each choice -> what "Report" sends.
    const struct {
        ReportDlg::Reason reason;
        const char* text;
        const char* sent;
    } rows[] = {
        {ReportDlg::kSexual, "Sexual content", "Sexual Content"},
        {ReportDlg::kCopyrighted, "Copyrighted content", "Copyrighted Content"},
        {ReportDlg::kObjectionable, "Objectionable content", "Objectionable Content"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // The same view serves every row, so its records are cleared first.
        view.sent.clear();
        ReportDlg dialog(&view);
        dialog.show();
        EXPECT_EQ(dialog.Radio(row.reason)->text(), row.text);
        ClickRadio(dialog.Radio(row.reason));
        ASSERT_TRUE(dialog.ReportButton()->isEnabled());
        // Closed before the result goes out.
        view.onSend = [&] { EXPECT_FALSE(dialog.isVisible()); };
        dialog.ReportButton()->click();
        // Reset right after the click, before the dialog that the hook captures by reference is
        // destroyed at the end of the iteration.
        view.onSend = nullptr;
        ASSERT_EQ(view.sent.size(), 1u);
        EXPECT_EQ(view.sent[0].msg, WM_REPORT_RESULT);
        EXPECT_EQ(view.sent[0].text, row.sent);
    }
}

TEST(ReportDialog, OtherNeedsAReasonOnEveryPath) {
    StreamTarget view;
    ReportDlg dialog(&view);
    dialog.show();
    // The dialog is made the active window so that keyboard focus changes take effect offscreen.
    QApplication::setActiveWindow(&dialog);
    // Reaching the edit from "Objectionable content" by Tab chooses "Other"
    // and leaves "Report" disabled while the edit is empty.
    ClickRadio(dialog.Radio(ReportDlg::kObjectionable));
    dialog.Radio(ReportDlg::kObjectionable)->setFocus();
    QTest::keyClick(dialog.Radio(ReportDlg::kObjectionable), Qt::Key_Tab);
    ASSERT_EQ(dialog.focusWidget(), dialog.ReasonEdit());
    EXPECT_TRUE(dialog.Radio(ReportDlg::kOther)->isChecked());
    EXPECT_FALSE(dialog.ReportButton()->isEnabled());
    // Typing enables it, upper case; emptying disables it again.
    QTest::keyClicks(dialog.ReasonEdit(), QStringLiteral("spam "));
    // The umlaut goes in as a key press that carries only text, with key code 0.
    QKeyEvent umlaut(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("ü"));
    QApplication::sendEvent(dialog.ReasonEdit(), &umlaut);
    // The typed letters and the umlaut are all upper-cased.
    EXPECT_EQ(dialog.ReasonEdit()->toPlainText(), "SPAM Ü");
    EXPECT_TRUE(dialog.ReportButton()->isEnabled());
    // Selecting everything and deleting leaves the edit empty, which disables Report again.
    dialog.ReasonEdit()->selectAll();
    QTest::keyClick(dialog.ReasonEdit(), Qt::Key_Backspace);
    EXPECT_FALSE(dialog.ReportButton()->isEnabled());
    // Upper-casing keeps the cursor where the typing happens.
    QTest::keyClicks(dialog.ReasonEdit(), QStringLiteral("ac"));
    QTest::keyClick(dialog.ReasonEdit(), Qt::Key_Left);
    QTest::keyClicks(dialog.ReasonEdit(), QStringLiteral("b"));
    EXPECT_EQ(dialog.ReasonEdit()->toPlainText(), "ABC");
    // Choosing a listed reason empties the edit and enables "Report".
    ClickRadio(dialog.Radio(ReportDlg::kSexual));
    EXPECT_TRUE(dialog.ReasonEdit()->toPlainText().isEmpty());
    EXPECT_TRUE(dialog.ReportButton()->isEnabled());
    // Clicking "Other": empty, focused, disabled.
    ClickRadio(dialog.Radio(ReportDlg::kOther));
    EXPECT_FALSE(dialog.ReportButton()->isEnabled());
    EXPECT_EQ(dialog.focusWidget(), dialog.ReasonEdit());
    // A click on the disabled button does nothing.
    dialog.ReportButton()->click();
    EXPECT_TRUE(view.sent.empty());
    QTest::keyClicks(dialog.ReasonEdit(), QStringLiteral("x"));
    dialog.ReportButton()->click();
    ASSERT_EQ(view.sent.size(), 1u);
    // The sent reason is the upper-cased text.
    EXPECT_EQ(view.sent[0].text, "X");
}

TEST(ReportDialog, CancelAndEscapeSendNothing) {
    StreamTarget view;
    ReportDlg dialog(&view);
    dialog.show();
    // Cancel hides the dialog; the same dialog is then shown again to check Escape.
    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(view.sent.empty());
}

// ---- Block ------------------------------------------------------------------------------------

TEST(BlockDialog, DeleteRemovesTheChosenAccountsFromTheListAndTheStore) {
    BlockLists blocks;
    // Selects the account whose block list the dialog edits; Save reports it as user_id 7.
    blocks.SelectAccount(7);
    blocks.Block(31, "Anna");
    blocks.Block(32, "Bernd");
    blocks.Block(33, "Clara");
    int changes = 0;
    // The callback counts each change to the store.
    CBlockDlg dialog(blocks, [&] { ++changes; });
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "BLOCK ACCOUNT");
    EXPECT_EQ(dialog.height(), CBlockDlg::kHeightWithEntries);
    EXPECT_EQ(dialog.Label()->text(), "Choose the account you want to\nunblock:");
    EXPECT_EQ(dialog.DeleteButton()->geometry(),
              QRect(QPoint(25, 320 - 82), QPoint(119, 320 - 53)));
    // OK's right edge sits 46 pixels inside the dialog's width.
    EXPECT_EQ(dialog.OkButton()->geometry().right(), dialog.width() - 46);
    // OK has the focus at opening.
    EXPECT_EQ(dialog.focusWidget(), dialog.OkButton());
    ASSERT_EQ(dialog.List()->count(), 3);
    EXPECT_EQ(dialog.List()->item(1)->text(), "Bernd");
    // Rows start unchecked.
    EXPECT_EQ(dialog.List()->item(1)->checkState(), Qt::Unchecked);

    // The selected row when none is checked.
    dialog.List()->item(1)->setSelected(true);
    QTest::mouseClick(dialog.DeleteButton(), Qt::LeftButton);
    ASSERT_EQ(dialog.List()->count(), 2);
    EXPECT_EQ(blocks.Save(), R"({"list_block":[{"blocks":[{"block_id":31,"block_user":"Anna"},)"
                             R"({"block_id":33,"block_user":"Clara"}],"user_id":7}]})");
    EXPECT_EQ(changes, 1);
    // Checked rows go before the selected ones.
    dialog.List()->item(0)->setSelected(true);
    dialog.List()->item(1)->setCheckState(Qt::Checked);
    dialog.DeleteChosen();
    ASSERT_EQ(dialog.List()->count(), 1);
    EXPECT_EQ(dialog.List()->item(0)->text(), "Anna");
    EXPECT_FALSE(blocks.IsBlocked(33));
    EXPECT_TRUE(blocks.IsBlocked(31));
    // Nothing chosen: nothing happens.
    dialog.List()->clearSelection();
    dialog.DeleteChosen();
    EXPECT_EQ(changes, 2);
    // OK closes the dialog.
    QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
}

TEST(BlockDialog, NoBlockedAccountShowsTheShortForm) {
    BlockLists blocks;
    blocks.SelectAccount(7);
    // An empty callback: this test deletes nothing.
    CBlockDlg dialog(blocks, {});
    dialog.show();
    // The short form has its own height, a centred label and only the OK button. Equal minimum and
    // maximum sizes block resizing.
    EXPECT_EQ(dialog.height(), CBlockDlg::kHeightEmpty);
    EXPECT_EQ(dialog.Label()->text(), "No account blocked.");
    EXPECT_TRUE(dialog.Label()->alignment() & Qt::AlignHCenter);
    EXPECT_FALSE(dialog.List()->isVisible());
    EXPECT_FALSE(dialog.DeleteButton()->isVisible());
    EXPECT_TRUE(dialog.OkButton()->isVisible());
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());  // no resizing
}

}  // namespace
}  // namespace tvx
