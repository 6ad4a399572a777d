// The named images: every name the window and the dialogs use exists, renders
// at its drawn size, and state and theme variants really look different.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "assets/Assets.h"
#include "assets/PictureFile.h"
#include "support/TestSupport.h"

namespace tvx {
namespace {

// Each base is followed by every suffix, base by base: {"a", "b"} with {"", "_hover"} gives a,
// a_hover, b, b_hover.
QStringList Expand(const QStringList& bases, const QStringList& suffixes) {
    QStringList out;
    for (const QString& b : bases)
        for (const QString& s : suffixes) out << b + s;
    return out;
}

// The empty suffix keeps the plain name, so expanding a base with these gives its normal, hover
// and active names in that order.
const QStringList kThreeStates{"", "_hover", "_active"};

// A name with its state variants: each variant must look different from the
// normal image and from each other.
struct StateSet {
    QString normal;
    QStringList variants;
};

// The normal name is always the first entry of a set and is compared with every variant. The
// suffixes differ by family, so each family builds its own names.
std::vector<StateSet> StateSets() {
    std::vector<StateSet> sets;
    const QStringList threeState{"btn_play",
                                 "btn_pause",
                                 "btn_stop",
                                 "btn_back",
                                 "btn_next",
                                 "btn_reward",
                                 "btn_forward",
                                 "btn_fullscreen",
                                 "btn_speaker",
                                 "btn_speaker_off",
                                 "btn_record_normal",
                                 "btn_recording_normal",
                                 "btn_widescreen_normal",
                                 "btn_stretchscreen_normal",
                                 "btn_fitscreen_normal",
                                 "btn_send",
                                 "btn_facebook",
                                 "btn_email",
                                 "btn_open_link",
                                 "btn_open_file",
                                 "btn_reload"};
    // Here a button's two variants are its base plus "_hover" and "_active".
    for (const QString& b : threeState) sets.push_back({b, {b + "_hover", b + "_active"}});
    for (const char* theme : {"blue", "black"})
        for (const char* tab : {"menu", "messenger", "info", "search"}) {
            // The tab comes first and the theme second, e.g. "btn_tabs_menu_blue": 4 tabs times 2
            // themes gives 8 sets.
            const QString b = QStringLiteral("btn_tabs_%1_%2").arg(tab, theme);
            sets.push_back({b, {b + "_hover", b + "_active"}});
        }
    for (const char* fav : {"ic_favourites_off", "ic_favourites_on"}) {
        const QString b = QString::fromLatin1(fav);
        // The favourite icons use "_over", not "_hover", for their second state.
        sets.push_back({b, {b + "_over", b + "_active"}});
    }
    // This button has a hover variant only.
    sets.push_back({"btn_back_message", {"btn_back_message_hover"}});
    for (const char* kind : {"blue", "black"})
        for (const char* piece : {"top", "middle", "bottom"})
            sets.push_back({QStringLiteral("ico_bubble_%1_%2").arg(kind, piece),
                            {QStringLiteral("ico_bubble_%1_active_%2").arg(kind, piece)}});
    // The lit star is treated as the one variant of the unlit star.
    sets.push_back({Assets::kStarUnlit, {Assets::kStarLit}});
    return sets;
}

// Blue / dark pairs of the theme-dependent images.
QStringList ThemeBases() {
    // Each entry carries a %1 that is filled with "blue" or "black". For the search box pieces the
    // theme comes before "_top" and "_bottom".
    return {"bg_search_channel_%1",    "bg_search_box_%1", "bg_search_box_%1_top",
            "bg_search_box_%1_bottom", "bg_tab_%1",        "bg_channellist_%1",
            "bg_control_%1",           "bg_toolbar_%1",    "bg_inbox_title_%1",
            "btn_refresh_%1"};
}

// Every name the window's image table and the dialogs use.
QStringList AllNames() {
    // The names are gathered from several sources, so the list is de-duplicated and sorted at the
    // end.
    QStringList names{"bg1_2x", "bg2_2x"};
    for (const QString& base : ThemeBases()) names << base.arg("blue") << base.arg("black");
    // Each state set adds both its normal name and all its variants.
    for (const StateSet& set : StateSets()) names << set.normal << set.variants;
    names << "btn_airplay"
          << "btn_close"
          << "btn_expand"
          << "btn_minimize"
          << "icon_title"
          << "img_video_seek"
          << "img_video_seek_value"
          << "img_video_knoll"
          << "img_volume_knoll";
    names << "img_live_list"
          << "ico_channel"
          << "channel_lock"
          << "ico_lock"
          << "ico_rate_star"
          << "ico_rate_start_yellow"
          << "ico_eye"
          << "ic_count_rate"
          << "ico_file_recorded"
          << "separator"
          << "ico_search"
          << "search_clear"
          << "img_message_box_bg"
          << "img_message_box_bg_border"
          << "disc_ico";
    names << Assets::kAppLogo << Assets::kMakerLogo << Assets::kAccountPicture
          << Assets::kThemePreview;
    // This drops a name that more than one source adds, so each name is checked once.
    names.removeDuplicates();
    // The list is sorted so it can be compared element by element with Assets::Names(), which is
    // expected in sorted order.
    names.sort();
    return names;
}

// The scan line is read as 32-bit QRgb values, which fits the ARGB32 premultiplied format the
// render test expects. A pixel counts as visible only if its alpha is above 16 of 255, so an image
// made only of faint pixels counts as empty.
bool HasVisiblePixel(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) > 16) return true;
    }
    return false;
}

// Pixels whose colour or opacity differ by more than a faint shade.
int DifferingPixels(const QImage& a, const QImage& b) {
    // When the sizes differ, every pixel of a is counted as different, so VisiblyDifferent always
    // reports a size mismatch as different.
    if (a.size() != b.size()) return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            // This is the largest difference over the four channels, alpha included. A pixel
            // counts only when some channel moves by more than 24 of 255.
            const int d = std::max(
                {std::abs(qRed(la[x]) - qRed(lb[x])), std::abs(qGreen(la[x]) - qGreen(lb[x])),
                 std::abs(qBlue(la[x]) - qBlue(lb[x])), std::abs(qAlpha(la[x]) - qAlpha(lb[x]))});
            if (d > 24) ++count;
        }
    }
    return count;
}

bool VisiblyDifferent(const QImage& a, const QImage& b) {
    const int area = a.width() * a.height();
    // The threshold is one pixel in fifty, with a floor of 8. A 40x40 button needs 1600/50 = 32
    // differing pixels, while a 12x12 icon gives 144/50 = 2 and so falls back to 8.
    return DifferingPixels(a, b) >= std::max(8, area / 50);
}

// Opacity-weighted average colour (un-premultiplied).
struct Average {
    double r = 0, g = 0, b = 0;
};
Average AverageColour(const QImage& premultiplied) {
    // Converting to plain ARGB32 undoes the premultiplication, so the channels hold the real
    // colour before they are weighted by alpha again.
    const QImage image = premultiplied.convertToFormat(QImage::Format_ARGB32);
    Average avg;
    double weight = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Weighting by opacity keeps transparent pixels from dragging the average towards
            // black. For example, (200,0,0) at alpha 255 and (0,0,200) at alpha 51 give weights 1
            // and 0.2, so r = 200/1.2 ≈ 166.7 and b = 40/1.2 ≈ 33.3.
            const double a = qAlpha(line[x]) / 255.0;
            avg.r += qRed(line[x]) * a;
            avg.g += qGreen(line[x]) * a;
            avg.b += qBlue(line[x]) * a;
            weight += a;
        }
    }
    // A fully transparent image keeps all three averages at 0 instead of dividing by zero.
    if (weight > 0) {
        avg.r /= weight;
        avg.g /= weight;
        avg.b /= weight;
    }
    return avg;
}

TEST(Assets, EveryNameRendersAtItsDrawnSize) {
    const Assets assets;
    for (const QString& name : AllNames()) {
        SCOPED_TRACE(name.toStdString());
        // ASSERT stops the whole test at the first unknown name. The trace line shows which name
        // that was.
        ASSERT_TRUE(Assets::Has(name));
        const QImage image = assets.Image(name);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(image.size(), Assets::DrawnSize(name));
        // A default-constructed Assets is expected to render at ratio 1.0, so the pixel size
        // equals the drawn size.
        EXPECT_EQ(image.devicePixelRatio(), 1.0);
        // Sensible: not degenerate, not absurd.
        EXPECT_GE(image.width() * image.height(), 16);
        EXPECT_LE(image.width(), 4096);
        EXPECT_LE(image.height(), 4096);
        EXPECT_TRUE(HasVisiblePixel(image)) << "image is fully transparent";
    }
}

TEST(Assets, NamesListsExactlyTheKnownImages) {
    const QStringList names = Assets::Names();
    // Equality in both directions means a name missing from the table and an extra image both
    // fail.
    EXPECT_EQ(names, AllNames());  // no name missing, no stray file
    QStringList sorted = names;
    sorted.sort();
    EXPECT_EQ(names, sorted);
}

TEST(Assets, StateVariantsLookDifferentFromNormalAndFromEachOther) {
    const Assets assets;
    for (const StateSet& set : StateSets()) {
        const QImage normal = assets.Image(set.normal);
        ASSERT_FALSE(normal.isNull()) << set.normal.toStdString();
        // The list of seen images grows, so each variant is compared with the normal image and
        // with every earlier variant. This also compares hover with active.
        std::vector<QImage> seen{normal};
        for (const QString& variant : set.variants) {
            SCOPED_TRACE(variant.toStdString());
            const QImage image = assets.Image(variant);
            ASSERT_FALSE(image.isNull());
            // The rest of the loop relies on equal sizes: DifferingPixels would otherwise count
            // every pixel as different.
            EXPECT_EQ(image.size(), normal.size()) << "a state must fit the button's rectangle";
            for (const QImage& other : seen) EXPECT_TRUE(VisiblyDifferent(image, other));
            seen.push_back(image);
        }
    }
}

TEST(Assets, BlueAndDarkVariantsFollowTheirThemeColours) {
    const Assets assets;
    for (const QString& base : ThemeBases()) {
        const QString blue = base.arg("blue"), dark = base.arg("black");
        SCOPED_TRACE(base.toStdString());
        const QImage b = assets.Image(blue), d = assets.Image(dark);
        ASSERT_FALSE(b.isNull());
        ASSERT_FALSE(d.isNull());
        EXPECT_EQ(b.size(), d.size());
        EXPECT_TRUE(VisiblyDifferent(b, d));
        const Average ab = AverageColour(b), ad = AverageColour(d);
        // The blue average must exceed the red by more than 15 levels. The dark variant's blue and
        // red must stay within 12 levels of each other.
        EXPECT_GT(ab.b - ab.r, 15.0) << "blue variant is not blue";
        EXPECT_LT(std::abs(ad.b - ad.r), 12.0) << "dark variant is tinted";
    }
    // The side tabs likewise: the blue theme's tabs lean blue in every state.
    for (const char* tab : {"menu", "messenger", "info", "search"})
        for (const QString& state : kThreeStates) {
            // The state suffix comes after the theme, e.g. "btn_tabs_menu_blue_hover". For these
            // tabs only a visible difference is checked, not the average colour.
            const QString blue = QStringLiteral("btn_tabs_%1_blue").arg(tab) + state;
            const QString dark = QStringLiteral("btn_tabs_%1_black").arg(tab) + state;
            SCOPED_TRACE(blue.toStdString());
            EXPECT_TRUE(VisiblyDifferent(assets.Image(blue), assets.Image(dark)));
        }
    // The two window backgrounds: background 0 is the blue one, 1 the dark one.
    const Average bg1 = AverageColour(assets.Image("bg1_2x"));
    const Average bg2 = AverageColour(assets.Image("bg2_2x"));
    // The blue window background must lean blue by more than 25 levels, a wider margin than the 15
    // used for the smaller images.
    EXPECT_GT(bg1.b - bg1.r, 25.0);
    EXPECT_LT(std::abs(bg2.b - bg2.r), 12.0);
}

TEST(Assets, APartRenderedAtItsSizeMatchesTheFullPictureCutAndScaled) {
    // The right half of the blue background, at half size: each pixel is the
    // full picture's pixel at twice its place, give or take the smoothing.
    const QImage full = Assets::Render("bg1_2x", 1.0);
    // Rendered at ratio 1.0, this background is expected to be 1920x1080.
    ASSERT_EQ(full.size(), QSize(1920, 1080));
    // The source rectangle is the right half, 960x1080, and it is scaled to 480x540, i.e. halved
    // on both axes. So part pixel (x, y) maps to full pixel (960 + 2x, 2y); for example (240, 270)
    // maps to (1440, 540).
    const QImage part = Assets::RenderPart("bg1_2x", QRectF(960, 0, 960, 1080), QSize(480, 540));
    ASSERT_EQ(part.size(), QSize(480, 540));
    for (const QPoint at : {QPoint(10, 10), QPoint(240, 270), QPoint(470, 500), QPoint(100, 400)}) {
        SCOPED_TRACE(testing::Message() << at.x() << "," << at.y());
        const QColor a = part.pixelColor(at);
        const QColor b = full.pixelColor(960 + 2 * at.x(), 2 * at.y());
        // Each channel may differ by at most 6 levels, to allow for the smoothing of the
        // downscale.
        EXPECT_LE(std::abs(a.red() - b.red()), 6);
        EXPECT_LE(std::abs(a.green() - b.green()), 6);
        EXPECT_LE(std::abs(a.blue() - b.blue()), 6);
    }
    // An unknown name, an empty source rectangle or an invalid target size must each give a null
    // image.
    EXPECT_TRUE(Assets::RenderPart("no_such_image", QRectF(0, 0, 10, 10), QSize(5, 5)).isNull());
    EXPECT_TRUE(Assets::RenderPart("bg1_2x", QRectF(), QSize(5, 5)).isNull());
    EXPECT_TRUE(Assets::RenderPart("bg1_2x", QRectF(0, 0, 10, 10), QSize()).isNull());
}

TEST(Assets, DrawnSizesMatchTheRectanglesTheyAreDrawnInto) {
    struct Case {
        QStringList names;
        QSize size;
    };
    const QStringList tabs =
        Expand({"btn_tabs_menu_blue", "btn_tabs_menu_black", "btn_tabs_info_blue"}, kThreeStates);
    const Case cases[] = {
        {Expand({"btn_play", "btn_pause"}, kThreeStates), {40, 40}},
        {Expand({"btn_stop", "btn_back", "btn_next", "btn_reward", "btn_forward", "btn_fullscreen",
                 "btn_speaker", "btn_record_normal", "btn_fitscreen_normal"},
                kThreeStates),
         {30, 30}},
        {{"btn_close", "btn_expand", "btn_minimize", "btn_back_message"}, {30, 30}},
        {tabs, {35, 35}},
        {Expand({"btn_open_link", "btn_open_file"}, kThreeStates), {100, 30}},
        {Expand({"btn_send"}, kThreeStates), {50, 30}},
        {{"icon_title"}, {22, 22}},
        {{"disc_ico"}, {260, 260}},
        {{"img_live_list"}, {60, 60}},
        {{"ico_channel"}, {42, 42}},
        {{"separator"}, {1, 16}},
        {{"search_clear", "ico_rate_star", "ico_rate_start_yellow"}, {12, 12}},
        {{"ico_lock", "ic_count_rate"}, {21, 12}},
        {{"ico_eye", "ico_search", "img_video_knoll", "img_volume_knoll"}, {20, 20}},
        {{"bg_search_channel_blue", "bg_search_channel_black"}, {280, 28}},
        {{"bg_inbox_title_blue", "bg_inbox_title_black"}, {296, 37}},
        {{"img_message_box_bg_border"}, {300, 2}},
        {{"bg_control_blue", "bg_control_black"}, {400, 80}},
    };
    // Only DrawnSize is queried here, so nothing is rendered.
    for (const Case& c : cases)
        for (const QString& name : c.names)
            EXPECT_EQ(Assets::DrawnSize(name), c.size) << name.toStdString();
}

TEST(Assets, PiecesThatAreJoinedShareTheirWidth) {
    const Assets assets;
    // "blue_active" fills the kind slot, giving prefix "ico_bubble_blue_active_", which matches
    // the active bubble names built in StateSets.
    for (const char* kind : {"blue", "black", "blue_active", "black_active"}) {
        const QString prefix = QStringLiteral("ico_bubble_%1_").arg(kind);
        // The top, middle and bottom pieces are compared by width only, since their heights may
        // differ.
        const int w = assets.Image(prefix + "top").width();
        EXPECT_EQ(assets.Image(prefix + "middle").width(), w) << kind;
        EXPECT_EQ(assets.Image(prefix + "bottom").width(), w) << kind;
    }
    for (const char* theme : {"blue", "black"}) {
        const QString base = QStringLiteral("bg_search_box_%1").arg(theme);
        const int w = assets.Image(base).width();
        EXPECT_EQ(assets.Image(base + "_top").width(), w) << theme;
        EXPECT_EQ(assets.Image(base + "_bottom").width(), w) << theme;
    }
    // The seek bar's track and its value bar must match in full size, not just in width.
    EXPECT_EQ(assets.Image("img_video_seek").size(), assets.Image("img_video_seek_value").size());
}

TEST(Assets, DialogPictures) {
    const Assets assets;
    const struct {
        const char* name;
        QSize size;
    } cases[] = {{Assets::kAppLogo, {72, 72}},          {Assets::kMakerLogo, {96, 34}},
                 {Assets::kAccountPicture, {100, 100}}, {Assets::kStarUnlit, {46, 44}},
                 {Assets::kStarLit, {46, 44}},          {Assets::kThemePreview, {250, 138}}};
    for (const auto& c : cases) {
        const QImage image = assets.Image(c.name);
        ASSERT_FALSE(image.isNull()) << c.name;
        EXPECT_EQ(image.size(), c.size) << c.name;
    }
    // A lit star is golden, an unlit one grey.
    const Average lit = AverageColour(assets.Image(Assets::kStarLit));
    const Average unlit = AverageColour(assets.Image(Assets::kStarUnlit));
    // A lit star needs its red to exceed its blue by more than 80 levels. An unlit star needs red
    // and blue within 10 levels of each other.
    EXPECT_GT(lit.r - lit.b, 80.0);
    EXPECT_LT(std::abs(unlit.r - unlit.b), 10.0);
}

TEST(Assets, UnknownNamesGiveNoImage) {
    const Assets assets;
    // Each entry is close to a real name but not equal to one: a different case, added whitespace,
    // an extension, a path or resource prefix, an embedded NUL, a non-ASCII letter, or a
    // 100000-character string.
    const QString cases[] = {QString(),
                             QStringLiteral("no_such_image"),
                             QStringLiteral("btn_play_hoverx"),
                             QStringLiteral("BTN_PLAY"),
                             QStringLiteral(" btn_play"),
                             QStringLiteral("btn_play.svg"),
                             QStringLiteral("../svg/btn_play"),
                             QStringLiteral(":/tarvox/images/btn_play.svg"),
                             QStringLiteral("btn_play\u0000"),
                             QStringLiteral("btn_pl\u00e4y"),
                             QString(100000, QLatin1Char('a'))};
    for (const QString& name : cases) {
        // The trace is cut to 40 characters so the 100000-character name does not flood the
        // output.
        SCOPED_TRACE(name.left(40).toStdString());
        EXPECT_TRUE(assets.Image(name).isNull());
        EXPECT_FALSE(Assets::Has(name));
        EXPECT_FALSE(Assets::DrawnSize(name).isValid());
        // Rendering at ratio 2.0 must also fail for these names, so the ratio gives no way around
        // the name check.
        EXPECT_TRUE(Assets::Render(name, 2.0).isNull());
    }
    // A failed look-up leaves the loader working.
    EXPECT_FALSE(assets.Image("btn_play").isNull());
}

TEST(Assets, HighDensityScreensGetSharperImagesOfTheSameDrawnSize) {
    const Assets assets(2.0);
    const QImage play = assets.Image("btn_play");
    // At ratio 2.0 the 40x40 button is 80x80 pixels, and its device-independent size stays 40x40.
    EXPECT_EQ(play.size(), QSize(80, 80));
    EXPECT_EQ(play.devicePixelRatio(), 2.0);
    EXPECT_EQ(play.deviceIndependentSize(), QSizeF(40, 40));

    const Assets fractional(1.5);
    const QImage tab = fractional.Image("btn_tabs_menu_blue");
    // 35 × 1.5 = 52.5, which the test expects rounded up to 53.
    EXPECT_EQ(tab.size(), QSize(53, 53));  // 35 x 1.5, rounded up
    EXPECT_EQ(tab.devicePixelRatio(), 1.5);

    // Nonsense ratios fall back to sane ones.
    EXPECT_EQ(Assets(0.0).devicePixelRatio(), 1.0);
    EXPECT_EQ(Assets(std::nan("")).devicePixelRatio(), 1.0);
    EXPECT_EQ(Assets(100.0).devicePixelRatio(), 4.0);
}

TEST(Assets, KeepsRenderedImages) {
    Assets assets;
    const QImage first = assets.Image("disc_ico");
    // An equal cacheKey shows the same stored image comes back, not a fresh render.
    EXPECT_EQ(assets.Image("disc_ico").cacheKey(), first.cacheKey());
    assets.Clear();
    const QImage again = assets.Image("disc_ico");
    // After Clear the image is rendered again, so it gets a new cacheKey but must keep equal
    // pixels.
    EXPECT_NE(again.cacheKey(), first.cacheKey());
    EXPECT_EQ(again, first);  // same pixels
}

TEST(Assets, PaintersOnSeveralThreadsGetTheSameImages) {
    const Assets assets;
    const QStringList names = Assets::Names();
    // Each thread records one cacheKey per name, in the order it walked them.
    std::vector<std::vector<qint64>> keys(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Each thread walks the names from a different start.
            for (int i = 0; i < names.size(); ++i) {
                // Thread t starts t quarters of the way through the list. With 100 names, thread 2
                // starts at index 50 and wraps round to index 49.
                const QString& name = names[(i + t * names.size() / 4) % names.size()];
                keys[t].push_back(assets.Image(name).cacheKey());
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int i = 0; i < names.size(); ++i) {
        // This key is read after all threads have joined. Every thread must have got this same
        // cached image, not one rendered separately.
        const qint64 key = assets.Image(names[i]).cacheKey();
        for (int t = 0; t < 4; ++t)
            EXPECT_EQ(keys[t][(i - t * names.size() / 4 + names.size()) % names.size()], key)
                << names[i].toStdString();
    }
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

// A picture the user chose is read from regular files only: a FIFO in its
// place (nobody writing) must not block, a device or a folder must not be
// read; a picture behind a link to a regular file still reads.
TEST(PictureFile, OnlyRegularFilesAreRead) {
    test::TempDir dir;
    const std::string fifo = dir.File("custom_bg.jpg");
    // The FIFO carries a picture file's name and extension, so only its file type can tell it
    // apart from a picture.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = dir.File("zero.jpg");
    // A link to a device must be refused, unlike the link to a regular file further down.
    ASSERT_EQ(::symlink("/dev/zero", link.c_str()), 0);
    for (const std::string& path : {fifo, link, std::string("/dev/zero"), dir.File("")}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(ReadPictureFile(QString::fromStdString(path)).isNull());
    }
    QImage green(8, 8, QImage::Format_RGB32);
    green.fill(Qt::green);
    const QString png = QString::fromStdString(dir.File("ok.png"));
    ASSERT_TRUE(green.save(png));
    const std::string toPng = dir.File("link.jpg");
    // The link's name ends in .jpg while the file it points to holds PNG data. A successful read
    // therefore shows the link's extension does not decide how the picture is decoded.
    ASSERT_EQ(::symlink(png.toStdString().c_str(), toPng.c_str()), 0);
    const QImage read = ReadPictureFile(QString::fromStdString(toPng));
    ASSERT_FALSE(read.isNull());
    // The centre pixel must be the saved green, which confirms the data came through the link.
    EXPECT_EQ(read.pixelColor(4, 4), QColor(Qt::green));
}

}  // namespace
}  // namespace tvx
