// Themes: the stored selectors at start-up, the Dark and Blue commands, the
// theme dialog's result (1060), and keeping the user's picture at exit (a
// copy renamed over the old one, so a failed copy loses nothing). The data
// folder is a temporary HOME's Documents/QNB/Tarvox.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <filesystem>

#include "platform/Messages.h"
#include "platform/WindowLook.h"
#include "platform/settings/LocalFiles.h"
#include "platform/settings/SettingsNames.h"
#include "view/ViewFixture.h"
#include "view/chrome/MenuModel.h"
#include "view/chrome/Themes.h"

namespace tvx::test {
namespace {

class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name), saved_(qgetenv(name)) {
        qputenv(name, QByteArray::fromStdString(value));
    }
    ~ScopedEnv() {
        if (saved_.isNull())
            qunsetenv(name_);
        else
            qputenv(name_, saved_);
    }

private:
    const char* name_;
    QByteArray saved_;
};

// A home of its own, so the stored copy lives in a temporary data folder.
struct ThemeFixture {
    ThemeFixture() { std::filesystem::create_directories(home.path() + "/Documents/QNB/Tarvox"); }
    QString Picture(const std::string& name, QColor colour, const char* format = "PNG") const {
        QImage image(160, 90, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = QString::fromStdString(home.File(name));
        EXPECT_TRUE(image.save(path, format));
        return path;
    }

    TempDir home;
    ScopedEnv homeEnv{"HOME", home.path()};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", home.File("config")};
};

std::uint32_t Stored(ViewFixture& f, const char* name) {
    return f.store->ReadNumber(name);
}

// The centre of the kept background picture.
QColor BackgroundCentre(CChildView& view) {
    const QImage& bg = view.Assets().Background();
    return bg.isNull() ? QColor() : QColor(bg.pixel(bg.width() / 2, bg.height() / 2));
}

bool Close(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) < 12 && std::abs(a.green() - b.green()) < 12 &&
           std::abs(a.blue() - b.blue()) < 12;
}

TEST(Themes, StoredValuesAtStartUp) {
    ThemeFixture t;
    struct Case {
        int background, color;
        int wantBackground, wantColor;
        std::uint32_t storedBackgroundAfter;
    };
    const Case cases[] = {
        {1, 0, 1, 1, 1},  // the dark picture always comes with the dark colours
        {0, 1, 0, 0, 0},
        {2, 1, 0, 0, 2},  // no stored copy: blue, the stored values untouched
        {7, 1, 0, 0, 0},  // unknown: blue, written back as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.background << "/" << c.color);
        ViewFixture f(c.background, c.color);
        EXPECT_EQ(f.view->Assets().BackgroundSelector(), c.wantBackground);
        EXPECT_EQ(f.view->Assets().ColorSelector(), c.wantColor);
        EXPECT_EQ(f.view->Theme().Color(), c.wantColor);
        EXPECT_EQ(Stored(f, settings::kThemeBackgroundId), c.storedBackgroundAfter);
        EXPECT_EQ(Stored(f, settings::kThemeColorId), static_cast<std::uint32_t>(c.color));
    }
}

TEST(Themes, DarkTwiceChangesAndWritesOnce) {
    ThemeFixture t;
    ViewFixture f(0, 0);
    f.view->RunCommand(cmd::kDarkTheme);
    EXPECT_EQ(f.view->Assets().BackgroundSelector(), 1);
    EXPECT_EQ(f.view->Assets().ColorSelector(), 1);
    EXPECT_EQ(Stored(f, settings::kThemeBackgroundId), 1u);
    EXPECT_EQ(Stored(f, settings::kThemeColorId), 1u);
    EXPECT_TRUE(f.view->Menus().FindCommand(cmd::kDarkTheme)->text.endsWith(QChar(0x2713)));
    // Marks in the store: a second Dark must not write them over.
    f.store->WriteNumber(settings::kThemeBackgroundId, 9);
    f.store->WriteNumber(settings::kThemeColorId, 9);
    f.view->RunCommand(cmd::kDarkTheme);
    EXPECT_EQ(Stored(f, settings::kThemeBackgroundId), 9u);
    EXPECT_EQ(Stored(f, settings::kThemeColorId), 9u);
    EXPECT_EQ(f.view->Assets().ColorSelector(), 1);
}

// Dialogs, boxes and menus follow the theme: at start-up, on the Dark and
// Blue commands and on the theme dialog's colour.
TEST(Themes, TheWindowLookFollowsEveryThemeChange) {
    ThemeFixture t;
    {
        ViewFixture f(1, 1);
        EXPECT_EQ(CurrentWindowLook(), WindowLook::Dark);
    }
    ViewFixture f(0, 0);
    EXPECT_EQ(CurrentWindowLook(), WindowLook::Blue);
    f.view->RunCommand(cmd::kDarkTheme);
    EXPECT_EQ(CurrentWindowLook(), WindowLook::Dark);
    f.view->RunCommand(cmd::kBlueTheme);
    EXPECT_EQ(CurrentWindowLook(), WindowLook::Blue);
    SendMessage(&f.view->Theme(), WM_THEME_RESULT, 1, 0);  // the dialog's dark colour
    EXPECT_EQ(CurrentWindowLook(), WindowLook::Dark);
    SendMessage(&f.view->Theme(), WM_THEME_RESULT, 0, 0);
    EXPECT_EQ(CurrentWindowLook(), WindowLook::Blue);
}

TEST(Themes, ACustomPictureWithTheDarkColourIsKeptAtExitAndShownAtTheNextStart) {
    ThemeFixture t;
    const QColor magenta(0xC0, 0x20, 0xA0);
    const QString picture = t.Picture("mine.png", magenta);
    {
        ViewFixture f(0, 0);
        SendMessage(&f.view->Theme(), WM_THEME_RESULT, 1, PointerParam(&picture));
        EXPECT_EQ(f.view->Assets().BackgroundSelector(), 2);
        EXPECT_EQ(f.view->Assets().ColorSelector(), 1);
        EXPECT_TRUE(Close(BackgroundCentre(*f.view), magenta))
            << BackgroundCentre(*f.view).name().toStdString();
        // Neither theme entry is checked; the colour is written at once, the
        // background only with the copy.
        EXPECT_FALSE(f.view->Menus().FindCommand(cmd::kDarkTheme)->text.endsWith(QChar(0x2713)));
        EXPECT_FALSE(f.view->Menus().FindCommand(cmd::kBlueTheme)->text.endsWith(QChar(0x2713)));
        EXPECT_EQ(Stored(f, settings::kThemeColorId), 1u);
        EXPECT_EQ(Stored(f, settings::kThemeBackgroundId), 0u);
        EXPECT_FALSE(QFile::exists(CustomBackgroundPath()));
        f.view->OnFrameClosing();
        EXPECT_EQ(Stored(f, settings::kThemeBackgroundId), 2u);
        EXPECT_EQ(Stored(f, settings::kThemeColorId), 1u);
        ASSERT_TRUE(QFile::exists(CustomBackgroundPath()));
        EXPECT_FALSE(QFile::exists(CustomBackgroundPath() + ".tmp"));
        // The next start, with the same store.
        CChildView next(nullptr, nullptr, *f.store);
        next.resize(800, 500);
        next.show();
        EXPECT_EQ(next.Assets().BackgroundSelector(), 2);
        EXPECT_EQ(next.Assets().ColorSelector(), 1);
        EXPECT_TRUE(Close(BackgroundCentre(next), magenta));
        EXPECT_EQ(next.Theme().ChosenPath(), CustomBackgroundPath());
    }
}

TEST(Themes, ACustomPictureThenBlueStoresBlueAtTheCommandAndAtExit) {
    ThemeFixture t;
    const QString picture = t.Picture("mine.png", Qt::green);
    ViewFixture f(1, 1);
    SendMessage(&f.view->Theme(), WM_THEME_RESULT, 1, PointerParam(&picture));
    f.view->RunCommand(cmd::kBlueTheme);
    EXPECT_EQ(f.view->Assets().BackgroundSelector(), 0);
    EXPECT_EQ(Stored(f, settings::kThemeBackgroundId), 0u);
    EXPECT_EQ(Stored(f, settings::kThemeColorId), 0u);
    f.view->OnFrameClosing();
    EXPECT_EQ(Stored(f, settings::kThemeBackgroundId), 0u);
    EXPECT_EQ(Stored(f, settings::kThemeColorId), 0u);
}

TEST(Themes, NoPictureKeepsTheBackgroundAndChangesTheColour) {
    ThemeFixture t;
    ViewFixture f(1, 1);
    SendMessage(&f.view->Theme(), WM_THEME_RESULT, 0, 0);
    EXPECT_EQ(f.view->Assets().BackgroundSelector(), 1);
    EXPECT_EQ(f.view->Assets().ColorSelector(), 0);
    EXPECT_EQ(f.view->Theme().Color(), 0);
    EXPECT_EQ(Stored(f, settings::kThemeColorId), 0u);
    f.view->OnFrameClosing();  // nothing chosen: nothing copied, nothing written
    EXPECT_EQ(Stored(f, settings::kThemeBackgroundId), 1u);
    EXPECT_FALSE(QFile::exists(CustomBackgroundPath()));
}

TEST(Themes, AFailedCopyAtExitKeepsTheOldPictureAndTheStoredValues) {
    ThemeFixture t;
    // A kept picture from an earlier run.
    QImage old(64, 64, QImage::Format_RGB32);
    old.fill(Qt::yellow);
    ASSERT_TRUE(old.save(CustomBackgroundPath(), "JPG"));
    QFile before(CustomBackgroundPath());
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray oldBytes = before.readAll();
    before.close();

    const QString picture = t.Picture("moved.png", Qt::cyan);
    ViewFixture f(2, 1);
    ASSERT_EQ(f.view->Assets().BackgroundSelector(), 2);
    SendMessage(&f.view->Theme(), WM_THEME_RESULT, 1, PointerParam(&picture));
    ASSERT_TRUE(Close(BackgroundCentre(*f.view), Qt::cyan));
    // The picture goes away before the program ends: the copy fails.
    ASSERT_TRUE(QFile::remove(picture));
    f.store->WriteNumber(settings::kThemeBackgroundId, 2);
    f.store->WriteNumber(settings::kThemeColorId, 1);
    EXPECT_FALSE(f.view->Theme().StoreAtExit());
    QFile after(CustomBackgroundPath());
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), oldBytes);
    EXPECT_FALSE(QFile::exists(CustomBackgroundPath() + ".tmp"));
    EXPECT_EQ(Stored(f, settings::kThemeBackgroundId), 2u);
    EXPECT_EQ(Stored(f, settings::kThemeColorId), 1u);
}

TEST(Themes, ChoosingTheKeptCopyAgainIsRememberedForTheNextStart) {
    ThemeFixture t;
    QImage kept(64, 64, QImage::Format_RGB32);
    kept.fill(Qt::yellow);
    ASSERT_TRUE(kept.save(CustomBackgroundPath(), "JPG"));
    ViewFixture f(0, 0);  // blue at start: the copy was not read
    ASSERT_EQ(f.view->Theme().ChosenPath(), CustomBackgroundPath());
    const QString same = CustomBackgroundPath();
    SendMessage(&f.view->Theme(), WM_THEME_RESULT, 0, PointerParam(&same));
    EXPECT_EQ(f.view->Assets().BackgroundSelector(), 2);
    EXPECT_TRUE(Close(BackgroundCentre(*f.view), Qt::yellow));
    f.view->OnFrameClosing();
    EXPECT_EQ(Stored(f, settings::kThemeBackgroundId), 2u);
    EXPECT_EQ(Stored(f, settings::kThemeColorId), 0u);
}

TEST(Themes, ReplaceFileWithCopyReplacesWhole) {
    ThemeFixture t;
    const QString a = t.Picture("a.png", Qt::red);
    const QString target = QString::fromStdString(t.home.File("deeper/kept.jpg"));
    ASSERT_TRUE(ReplaceFileWithCopy(a, target));  // makes the folder too
    const QString b = t.Picture("b.png", Qt::blue);
    ASSERT_TRUE(ReplaceFileWithCopy(b, target));
    EXPECT_TRUE(Close(QColor(QImage(target).pixel(5, 5)), Qt::blue));
    EXPECT_FALSE(ReplaceFileWithCopy(QString::fromStdString(t.home.File("none.png")), target));
    EXPECT_TRUE(Close(QColor(QImage(target).pixel(5, 5)), Qt::blue));
}

}  // namespace
}  // namespace tvx::test
