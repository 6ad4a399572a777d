// The open-link, decrypt, Preferences and theme dialogs offscreen: what each
// shows at opening, what it sends to the view (and when nothing), the
// folder and picture choosers through the chooser hook, the preference JSON
// in UTF-8, and the theme preview cut from the picture's top-left part.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTextCursor>
#include <optional>

#include "assets/PictureFile.h"
#include "dialogs/OpenLinkDlg.h"
#include "dialogs/PreferencesDlg.h"
#include "dialogs/ThemeDlg.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "platform/Modal.h"
#include "platform/json/JsonText.h"
#include "platform/settings/Preferences.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

// The view's side: each message with its payload read the way its sender
// writes it (a QString for 1049, 1058 and 1060, a UTF-8 text for 1057).
struct Sent {
    // The code the view received, for example WM_THEME_RESULT.
    unsigned msg = 0;
    // The theme dialog puts its colour here; the other dialogs' wParam is not checked.
    WPARAM wParam = 0;
    std::optional<QString> text;  // empty optional: a null payload
    // Filled only for WM_PREFERENCES_RESULT with a non-null payload; every other message leaves it
    // empty.
    std::string json;
};

class RecordingTarget : public MessageTarget {
public:
    // The payload type depends on the message: preferences carry a char text, and every other
    // non-null payload is read as a QString pointer. A new message with some other payload would
    // need its own branch here.
    LRESULT HandleMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override {
        Sent s;
        s.msg = msg;
        s.wParam = wParam;
        if (msg == WM_PREFERENCES_RESULT && lParam)
            s.json = ParamPointer<char>(lParam);
        else if (lParam)
            s.text = *ParamPointer<QString>(lParam);
        sent.push_back(s);
        return 0;
    }
    std::vector<Sent> sent;
};

// Sends a press and then a release straight to the widget, whatever has the focus. A key code of 0
// with text types that character, which is how the spaces and non-ASCII letters are entered.
void Key(QWidget* widget, int key, Qt::KeyboardModifiers mods = Qt::NoModifier,
         const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(widget, &release);
}

// Installs a file chooser answer for the test's scope; records the requests.
class ChooserAnswer {
public:
    // The hook gives the same answer to every request and keeps a copy of each request. An empty
    // answer acts as a cancelled chooser.
    explicit ChooserAnswer(QString answer) {
        previous_ = SetFileChooserHook([this, answer](const FileChooserRequest& r) {
            requests.push_back(r);
            return answer;
        });
    }
    // Restoring the previous hook when the scope ends keeps one block's answer from reaching the
    // next chooser the dialog opens.
    ~ChooserAnswer() { SetFileChooserHook(previous_); }
    std::vector<FileChooserRequest> requests;

private:
    FileChooserHook previous_;
};

// ---- Open link ------------------------------------------------------------------------

TEST(OpenLinkDialog, OpensWithTheLastLinkWhollySelectedAndFocused) {
    RecordingTarget view;
    COpenLinkDlg dialog(&view);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("OPEN STREAM URL"));
    dialog.SetLink(QStringLiteral("rtmp://127.0.0.1/live/last"));
    dialog.show();
    // Offscreen, the dialog has to be made the active window before hasFocus can report the edit's
    // focus.
    QApplication::setActiveWindow(&dialog);
    EXPECT_TRUE(dialog.Edit()->hasFocus());
    // The selection must cover the whole link, so the first key typed replaces all of it.
    const QTextCursor cursor = dialog.Edit()->textCursor();
    EXPECT_EQ(cursor.selectedText(), QStringLiteral("rtmp://127.0.0.1/live/last"));
    // Typing replaces it.
    Key(dialog.Edit(), Qt::Key_H, Qt::NoModifier, QStringLiteral("h"));
    EXPECT_EQ(dialog.Edit()->toPlainText(), QStringLiteral("h"));
    QStringList labels;
    for (QLabel* label : dialog.findChildren<QLabel*>()) labels << label->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("Open Stream URL")));
    EXPECT_TRUE(labels.contains(QStringLiteral("Stream URL")));
    EXPECT_TRUE(labels.contains(
        QStringLiteral("Supported protocols: http, rtmp, rtmps, rtmpe, rtsp, mms, mmsh, ums")));
}

// Every case ends Accepted and hidden. Text that is only whitespace sends nothing, and leading and
// trailing spaces, tabs, CR and LF are trimmed before sending.
TEST(OpenLinkDialog, OpenSendsTheTrimmedLinkOrNothingAndClosesEitherWay) {
    struct Case {
        const char* typed;
        const char* sent;  // nullptr: nothing sent
        bool byReturn;
    };
    const Case cases[] = {
        {"", nullptr, false},
        {"  \n\t", nullptr, true},
        {"http://127.0.0.1:8080/a.ts\n", "http://127.0.0.1:8080/a.ts", false},
        {"\n  rtsp://127.0.0.1/cam  \r\n", "rtsp://127.0.0.1/cam", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        RecordingTarget view;
        COpenLinkDlg dialog(&view);
        dialog.show();
        dialog.Edit()->setPlainText(QString::fromUtf8(c.typed));
        // Return in the multi-line edit acts as Open rather than inserting a line break.
        if (c.byReturn)
            Key(dialog.Edit(), Qt::Key_Return);
        else
            dialog.OpenButton()->click();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        if (!c.sent) {
            EXPECT_TRUE(view.sent.empty());
            continue;
        }
        ASSERT_EQ(view.sent.size(), 1u);
        EXPECT_EQ(view.sent[0].msg, static_cast<unsigned>(WM_OPEN_LINK));
        EXPECT_EQ(view.sent[0].text, QString::fromUtf8(c.sent));
    }
}

// For each way, both dialogs share one recorder; both must close and the recorder must stay empty.
TEST(OneFieldDialogs, CancelEscapeAndCloseSendNothing) {
    for (int way = 0; way < 3; ++way) {
        RecordingTarget view;
        COpenLinkDlg link(&view);
        DecryptChannelDlg decrypt(&view);
        link.show();
        decrypt.show();
        link.Edit()->setPlainText(QStringLiteral("http://127.0.0.1/x"));
        decrypt.PasswordEdit()->setText(QStringLiteral("tarvox"));
        for (QDialog* d : {static_cast<QDialog*>(&link), static_cast<QDialog*>(&decrypt)}) {
            if (way == 0)
                (d == &link ? link.CancelButton() : decrypt.CancelButton())->click();
            else if (way == 1)
                Key(d, Qt::Key_Escape);
            else
                d->close();
            EXPECT_FALSE(d->isVisible()) << way;
        }
        EXPECT_TRUE(view.sent.empty()) << way;
    }
}

// ---- Decrypt -------------------------------------------------------------------------

TEST(DecryptDialog, OpensEmptyAndSendsOnlyAPassword) {
    // Text set before show() is cleared when the dialog is shown. Open with an empty password
    // still accepts but sends nothing.
    RecordingTarget view;
    DecryptChannelDlg dialog(&view);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("DECRYPT CHANNEL"));
    dialog.PasswordEdit()->setText(QStringLiteral("left over"));
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    EXPECT_TRUE(dialog.PasswordEdit()->text().isEmpty());
    EXPECT_TRUE(dialog.PasswordEdit()->hasFocus());
    EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Normal);  // characters shown
    dialog.OpenButton()->click();
    EXPECT_TRUE(view.sent.empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // The dialog is shown again after being accepted. Each character is typed with key code 0, so
    // the space and the ü arrive as text.
    dialog.show();
    // Return in the field is "Open", sent once.
    for (QChar c : QStringLiteral("tarvox ü"))
        Key(dialog.PasswordEdit(), 0, Qt::NoModifier, QString(c));
    Key(dialog.PasswordEdit(), Qt::Key_Return);
    ASSERT_EQ(view.sent.size(), 1u);
    EXPECT_EQ(view.sent[0].msg, static_cast<unsigned>(WM_DECRYPT_RESULT));
    EXPECT_EQ(view.sent[0].text, QStringLiteral("tarvox ü"));
    EXPECT_FALSE(dialog.isVisible());
}

// ---- Preferences ------------------------------------------------------------------------

PreferenceRecord Parsed(const std::string& json) {
    // Seeding these fields with "unset" lets a test that compares them tell a parsed value from
    // the struct's own default.
    PreferenceRecord r;
    r.outputDir = "unset";
    r.recordFormat = "unset";
    EXPECT_TRUE(LoadPreferences(json, r)) << json;
    return r;
}

// Open takes the record and whether hardware acceleration is available; with true the hardware box
// stays enabled. The stored timeout of 120 sits at the slider's top and is labelled with an s
// suffix.
TEST(PreferencesDialog, DefaultsShowAsStoredNothingYet) {
    RecordingTarget view;
    CPreferencesDlg dialog(&view);
    dialog.Open(DefaultPreferences(), true);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Preferences"));
    EXPECT_TRUE(dialog.AutoLoginBox()->isChecked());
    EXPECT_FALSE(dialog.DisableVideoBox()->isChecked());
    EXPECT_FALSE(dialog.HardwareBox()->isChecked());
    EXPECT_TRUE(dialog.HardwareBox()->isEnabled());
    EXPECT_EQ(dialog.TimeoutSlider()->minimum(), 5);
    EXPECT_EQ(dialog.TimeoutSlider()->maximum(), 120);
    EXPECT_EQ(dialog.TimeoutSlider()->value(), 120);
    EXPECT_EQ(dialog.TimeoutLabel()->text(), QStringLiteral("120s"));
    EXPECT_EQ(dialog.FormatBox()->currentText(), QStringLiteral(".mp4"));
    QStringList formats;
    for (int i = 0; i < dialog.FormatBox()->count(); ++i)
        formats << dialog.FormatBox()->itemText(i);
    EXPECT_EQ(formats, (QStringList{".flv", ".mkv", ".mp4", ".mpeg"}));  // sorted
    // With the default record the folder shown is DataFolder().
    EXPECT_EQ(dialog.FolderEdit()->text(), DataFolder());
    EXPECT_TRUE(dialog.FolderEdit()->isReadOnly());
    QStringList texts;
    for (QLabel* label : dialog.findChildren<QLabel*>()) texts << label->text();
    for (const char* t : {"Logging in when the application startup.",
                          "Save battery when play only audio with no\nvideo", "Connection Timeout",
                          "Record Format", "Record Directory"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(t))) << t;
    EXPECT_EQ(dialog.AutoLoginBox()->text(), QStringLiteral("Automatically Login"));
    EXPECT_EQ(dialog.DisableVideoBox()->text(), QStringLiteral("Disable Video"));
    EXPECT_EQ(dialog.HardwareBox()->text(), QStringLiteral("Hardware Acceleration"));

    // OK unchanged writes the defaults back.
    dialog.OkButton()->click();
    ASSERT_EQ(view.sent.size(), 1u);
    EXPECT_EQ(view.sent[0].msg, static_cast<unsigned>(WM_PREFERENCES_RESULT));
    // The comparison is byte for byte against SavePreferences of the same defaults, so key order
    // and spacing must match that writer.
    EXPECT_EQ(view.sent[0].json, SavePreferences(DefaultPreferences()));
}

TEST(PreferencesDialog, SliderAtItsMinimumSendsFiveSeconds) {
    RecordingTarget view;
    CPreferencesDlg dialog(&view);
    dialog.Open(DefaultPreferences(), true);
    dialog.show();
    // Home moves the slider to its minimum of 5, and the label follows at once.
    Key(dialog.TimeoutSlider(), Qt::Key_Home);
    EXPECT_EQ(dialog.TimeoutLabel()->text(), QStringLiteral("5s"));
    dialog.OkButton()->click();
    ASSERT_EQ(view.sent.size(), 1u);
    EXPECT_EQ(Parsed(view.sent[0].json).timeout, 5);
}

// All four combinations are tried. When acceleration is unavailable the box is disabled but still
// shows the stored flag and writes it back, so saving does not lose it.
TEST(PreferencesDialog, HardwareFlagRoundTripsWhenAccelerationIsMissing) {
    for (bool stored : {true, false}) {
        for (bool available : {true, false}) {
            SCOPED_TRACE(testing::Message() << "stored " << stored << " available " << available);
            RecordingTarget view;
            CPreferencesDlg dialog(&view);
            PreferenceRecord r = DefaultPreferences();
            r.useHardware = stored;
            dialog.Open(r, available);
            EXPECT_EQ(dialog.HardwareBox()->isEnabled(), available);
            EXPECT_EQ(dialog.HardwareBox()->isChecked(), stored);
            dialog.OkButton()->click();
            ASSERT_EQ(view.sent.size(), 1u);
            EXPECT_EQ(Parsed(view.sent[0].json).useHardware, stored);
        }
    }
}

TEST(PreferencesDialog, EveryControlReachesTheJson) {
    RecordingTarget view;
    CPreferencesDlg dialog(&view);
    PreferenceRecord r = DefaultPreferences();
    r.timeout = 300;  // outside the slider: shown and written back clamped
    dialog.Open(r, true);
    // Clamping already shows before show(): 300 is displayed as 120.
    EXPECT_EQ(dialog.TimeoutLabel()->text(), QStringLiteral("120s"));
    dialog.show();
    // Each click toggles a box from its default: auto login goes from on to off, and the other two
    // go from off to on.
    dialog.AutoLoginBox()->click();
    dialog.DisableVideoBox()->click();
    dialog.HardwareBox()->click();
    dialog.TimeoutSlider()->setValue(42);
    EXPECT_EQ(dialog.TimeoutLabel()->text(), QStringLiteral("42s"));
    const QString folder = QStringLiteral("/home/ann/Vidéos/新しい");
    {
        // The folder button must make one request, of the Folder kind, with this caption.
        ChooserAnswer chooser(folder);
        dialog.FolderButton()->click();
        ASSERT_EQ(chooser.requests.size(), 1u);
        EXPECT_EQ(chooser.requests[0].kind, FileChooserRequest::Kind::Folder);
        EXPECT_EQ(chooser.requests[0].caption, QStringLiteral("Select Folder"));
    }
    EXPECT_EQ(dialog.FolderEdit()->text(), folder);
    {
        // An empty QString answer stands for a cancelled chooser.
        ChooserAnswer cancelled{QString()};
        dialog.FolderButton()->click();
    }
    EXPECT_EQ(dialog.FolderEdit()->text(), folder);  // cancelling keeps it
    EXPECT_TRUE(view.sent.empty());
    // A typed container is taken as it is; Return there neither closes the
    // dialog nor adds an entry to the list; OK does close it.
    dialog.FormatBox()->setFocus();
    dialog.FormatBox()->lineEdit()->selectAll();
    for (QChar c : QStringLiteral(".ts")) Key(dialog.FormatBox()->lineEdit(), 0, {}, QString(c));
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        Key(dialog.FormatBox()->lineEdit(), key);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(view.sent.empty());
    }
    // The count stays at the four built-in formats, so the typed text was not inserted as an item.
    EXPECT_EQ(dialog.FormatBox()->count(), 4);
    EXPECT_EQ(dialog.FormatBox()->currentText(), ".ts");
    dialog.OkButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_EQ(view.sent.size(), 1u);
    const std::string& json = view.sent[0].json;
    // UTF-8 bytes, not a code page's guess.
    EXPECT_NE(json.find("Vid\xC3\xA9os/\xE6\x96\xB0"), std::string::npos) << json;
    const PreferenceRecord out = Parsed(json);
    EXPECT_FALSE(out.autoLogin);
    EXPECT_TRUE(out.disableVideo);
    EXPECT_TRUE(out.useHardware);
    EXPECT_EQ(out.timeout, 42);
    EXPECT_EQ(out.recordFormat, ".ts");
    // The chosen folder survives the round trip through the JSON, compared as a QString.
    EXPECT_EQ(QString::fromStdString(out.outputDir), folder);
}

// Drives the real QFileDialog through the modal hook. The stored folder must be the one typed,
// resolved against the folder shown and without a trailing slash, not whatever directory the
// chooser ends up displaying.
TEST(PreferencesDialog, TheFolderChooserKeepsATypedPathNotTheFolderShown) {
    // Videos/rec/deep is created under a temporary directory so that every typed name resolves to
    // an existing folder.
    test::TempDir temp;
    const QString base = QString::fromStdString(temp.path());
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/Videos/rec/deep")));
    const struct {
        const char* what;
        QString typed;
        QString stored;
    } cases[] = {
        {"an absolute path below the folder shown", base + QStringLiteral("/Videos/rec"),
         base + QStringLiteral("/Videos/rec")},
        {"two levels down, with a slash at the end", base + QStringLiteral("/Videos/rec/deep/"),
         base + QStringLiteral("/Videos/rec/deep")},
        {"a name relative to the folder shown", QStringLiteral("rec"),
         base + QStringLiteral("/Videos/rec")},
        {"the folder shown itself", base + QStringLiteral("/Videos"),
         base + QStringLiteral("/Videos")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingTarget view;
        CPreferencesDlg dialog(&view);
        PreferenceRecord r = DefaultPreferences();
        r.outputDir = (base + QStringLiteral("/Videos")).toStdString();
        dialog.Open(r, true);
        dialog.show();
        int choosers = 0;
        // The hook stands in for running the modal loop: it receives the chooser, operates it and
        // returns its result code as exec would. Any other dialog kind is rejected.
        const ModalHook previous = SetModalHook([&](QDialog& d) {
            auto* chooser = qobject_cast<QFileDialog*>(&d);
            EXPECT_TRUE(chooser);
            if (!chooser) return int(QDialog::Rejected);
            ++choosers;
            // The chooser must open at the stored output folder, here base/Videos.
            EXPECT_EQ(QDir(chooser->directory()).absolutePath(), base + QStringLiteral("/Videos"));
            // The name field and the button box are found inside the widget-based chooser by
            // object name and by type.
            auto* name = chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            auto* buttons = chooser->findChild<QDialogButtonBox*>();
            EXPECT_TRUE(name && buttons);
            if (!name || !buttons) return int(QDialog::Rejected);
            // The person types into the active chooser: without the focus
            // the dialog itself rewrites the field as the list's selection
            // follows the typing.
            chooser->activateWindow();
            EXPECT_TRUE(QTest::qWaitForWindowActive(chooser));
            name->setFocus();
            QTest::keyClicks(name, c.typed);  // typed as a person does, completion and all
            // The Open button must be enabled by the typed text before it is clicked.
            QPushButton* choose = buttons->button(QDialogButtonBox::Open);
            EXPECT_TRUE(choose && choose->isEnabled());
            if (choose) choose->click();
            return chooser->result();
        });
        dialog.FolderButton()->click();
        // The previous hook is restored right after the click, so later modal dialogs run
        // normally.
        SetModalHook(previous);
        EXPECT_EQ(choosers, 1);
        EXPECT_EQ(dialog.FolderEdit()->text(), c.stored);
    }
}

// Changes made before Cancel are dropped, and no message is sent.
TEST(PreferencesDialog, CancelAfterChangesSendsNothing) {
    RecordingTarget view;
    CPreferencesDlg dialog(&view);
    dialog.Open(DefaultPreferences(), true);
    dialog.show();
    dialog.AutoLoginBox()->click();
    dialog.TimeoutSlider()->setValue(5);
    dialog.CancelButton()->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(view.sent.empty());
}

// ---- Theme ------------------------------------------------------------------------------

QString WritePicture(const test::TempDir& dir, const std::string& name, QSize size,
                     const std::function<void(QPainter&)>& draw) {
    // Filled with white first, so any part the callback leaves unpainted is white.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter is scoped so painting ends before the image is saved.
        QPainter p(&image);
        draw(p);
    }
    const QString path = QString::fromStdString(dir.File(name));
    EXPECT_TRUE(image.save(path));
    return path;
}

QImage PreviewImage(const CThemeDlg& dialog) {
    // Converted to RGB32 so that pixel and image comparisons do not depend on the pixmap's own
    // format.
    return dialog.Preview()->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
}

TEST(ThemeDialog, OpensWithTheCurrentColourChecked) {
    RecordingTarget view;
    // Colour 1 must check Dark and colour 0 Blue. With an empty path the built-in preview is still
    // shown.
    for (int color : {1, 0}) {
        CThemeDlg dialog(&view);
        dialog.Open(color, {});
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("CHANGE THEME"));
        EXPECT_EQ(dialog.DarkButton()->isChecked(), color == 1);
        EXPECT_EQ(dialog.BlueButton()->isChecked(), color == 0);
        EXPECT_FALSE(dialog.Preview()->pixmap().isNull());  // the built-in preview
    }
}

TEST(ThemeDialog, AcceptWithoutChangesWarnsThenSendsTheColourAndNoPicture) {
    // The recorded boxes are cleared first, so only this test's warning is counted.
    test::ClearMessageBoxes();
    RecordingTarget view;
    CThemeDlg dialog(&view);
    dialog.Open(1, {});
    dialog.show();
    // Accepting with nothing changed shows one warning, then still sends the colour in wParam with
    // a null payload, and closes.
    dialog.AcceptButton()->click();
    const std::vector<test::RecordedBox> boxes = test::RecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("No change was found!"));
    EXPECT_EQ(boxes[0].title, QStringLiteral("Load Image"));
    EXPECT_EQ(boxes[0].icon, MbIcon::Warning);
    ASSERT_EQ(view.sent.size(), 1u);
    EXPECT_EQ(view.sent[0].msg, static_cast<unsigned>(WM_THEME_RESULT));
    EXPECT_EQ(view.sent[0].wParam, 1u);
    EXPECT_FALSE(view.sent[0].text.has_value());
    EXPECT_FALSE(dialog.isVisible());
}

TEST(ThemeDialog, ALoadedPictureAndTheOtherColourGoToTheView) {
    test::TempDir dir;
    const QString picture = WritePicture(dir, "mine.png", QSize(64, 48),
                                         [](QPainter& p) { p.fillRect(0, 0, 64, 48, Qt::green); });
    test::ClearMessageBoxes();
    RecordingTarget view;
    CThemeDlg dialog(&view);
    dialog.Open(1, {});
    dialog.show();
    {
        ChooserAnswer chooser(picture);
        dialog.LoadButton()->click();
        ASSERT_EQ(chooser.requests.size(), 1u);
        EXPECT_EQ(chooser.requests[0].kind, FileChooserRequest::Kind::OpenFile);
        EXPECT_EQ(chooser.requests[0].filter, CThemeDlg::Filter());
    }
    EXPECT_EQ(dialog.ChosenPath(), picture);
    const QImage preview = PreviewImage(dialog);
    // The centre pixel of the preview must be the picture's green.
    EXPECT_EQ(QColor(preview.pixel(preview.width() / 2, preview.height() / 2)), QColor(Qt::green));
    // Switching to Blue gives wParam 0; since a picture was chosen, no warning box appears.
    dialog.BlueButton()->click();
    dialog.AcceptButton()->click();
    EXPECT_TRUE(test::RecordedMessageBoxes().empty());
    ASSERT_EQ(view.sent.size(), 1u);
    EXPECT_EQ(view.sent[0].wParam, 0u);
    EXPECT_EQ(view.sent[0].text, picture);
}

// A BMP header announcing a picture far too large to decode in memory.
QString WriteHugeBmpHeader(const test::TempDir& dir) {
    // Fourteen bytes of file header ("BM" and three 32-bit fields) come first, then the 40-byte
    // info header, for 54 bytes before the pixel data.
    QByteArray bmp("BM");
    auto le32 = [&bmp](quint32 v) {
        for (int i = 0; i < 4; ++i) bmp.append(char((v >> (8 * i)) & 0xFF));
    };
    auto le16 = [&bmp](quint16 v) {
        bmp.append(char(v & 0xFF));
        bmp.append(char(v >> 8));
    };
    le32(54 + 64);  // file size (the pixels are missing anyway)
    le32(0);
    le32(54);     // pixel offset
    le32(40);     // info header size
    le32(30000);  // width
    le32(30000);  // height
    le16(1);
    le16(32);
    // The size, width, height, two 16-bit fields and these six zero words make 4 + 4 + 4 + 2 + 2 +
    // 24 = 40 bytes.
    for (int i = 0; i < 6; ++i) le32(0);
    // Sixty-four zero bytes follow the header, matching the declared file size of 54 + 64.
    bmp.append(QByteArray(64, '\0'));
    const QString path = QString::fromStdString(dir.File("huge.bmp"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bmp);
    return path;
}

TEST(ThemeDialog, AFileThatIsNoUsablePictureLeavesNothingChosenAndThePreviewAsItWas) {
    test::TempDir dir;
    const QString picture = WritePicture(dir, "first.png", QSize(32, 32),
                                         [](QPainter& p) { p.fillRect(0, 0, 32, 32, Qt::green); });
    const QString text = QString::fromStdString(dir.File("notes.jpg"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("these are words, not pixels\n");
    }
    const QString huge = WriteHugeBmpHeader(dir);
    // The reader must refuse on the declared size alone: 30000 × 30000 is 900 million pixels.
    EXPECT_TRUE(ReadPictureFile(huge).isNull());  // refused before decoding
    // The bad inputs are words under a picture extension, the oversized header and a file that
    // does not exist. A good picture is loaded first so that the preview differs from the built-in
    // one. The bad load must then clear ChosenPath while the preview stays as it was.
    for (const QString& bad : {text, huge, QString::fromStdString(dir.File("gone.png"))}) {
        SCOPED_TRACE(bad.toStdString());
        RecordingTarget view;
        CThemeDlg dialog(&view);
        dialog.Open(0, {});
        {
            ChooserAnswer chooser(picture);
            dialog.LoadButton()->click();
        }
        const QImage before = PreviewImage(dialog);
        {
            ChooserAnswer chooser(bad);
            dialog.LoadButton()->click();
        }
        EXPECT_TRUE(dialog.ChosenPath().isEmpty());
        EXPECT_EQ(PreviewImage(dialog), before);
    }
}

TEST(ThemeDialog, AWidePictureShowsItsLeftPartNotASqueezedWhole) {
    test::TempDir dir;
    // 400 x 100: red left half, blue right half. The preview is far less
    // wide for its height, so only red may show.
    const QString picture = WritePicture(dir, "wide.png", QSize(400, 100), [](QPainter& p) {
        p.fillRect(0, 0, 200, 100, Qt::red);
        p.fillRect(200, 0, 200, 100, Qt::blue);
    });
    RecordingTarget view;
    CThemeDlg dialog(&view);
    dialog.Open(0, picture);  // the background in use is shown at opening
    const QImage preview = PreviewImage(dialog);
    // The preview image must match the label's size exactly.
    ASSERT_EQ(preview.size(), dialog.Preview()->size());
    // Columns are sampled every 7 pixels at the top, middle and bottom rows; the thresholds allow
    // for smoothing at the edges.
    for (int x = 0; x < preview.width(); x += 7) {
        for (int y : {2, preview.height() / 2, preview.height() - 3}) {
            const QColor c(preview.pixel(x, y));
            EXPECT_GT(c.red(), 200) << x << "," << y;
            EXPECT_LT(c.blue(), 40) << x << "," << y;
        }
    }
    // The cut itself: top-left, the target's aspect ratio.
    QImage tall(100, 400, QImage::Format_RGB32);
    tall.fill(Qt::red);
    for (int y = 100; y < 400; ++y)
        for (int x = 0; x < 100; ++x) tall.setPixel(x, y, qRgb(0, 0, 255));
    const QImage cut = CThemeDlg::PreviewOf(tall, QSize(100, 100));
    EXPECT_EQ(QColor(cut.pixel(50, 95)).red(), 255);  // only the top 100 rows
}

// Changing the colour and then cancelling sends nothing.
TEST(ThemeDialog, CancelSendsNothing) {
    RecordingTarget view;
    CThemeDlg dialog(&view);
    dialog.Open(0, {});
    dialog.show();
    dialog.DarkButton()->click();
    dialog.CancelButton()->click();
    EXPECT_TRUE(view.sent.empty());
}

}  // namespace
}  // namespace tvx
