// The preferences taking effect (1057): the stored text, the view's record,
// the record folder list, the engine's time-out and video switch; and the
// whole way from the dialog to a recording written into a non-ASCII folder.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QSlider>
#include <filesystem>
#include <fstream>

#include "app/MainFrame.h"
#include "dialogs/PreferencesDlg.h"
#include "engine/VideoEngine.h"
#include "panels/records/RecordsPage.h"
#include "platform/Messages.h"
#include "platform/Modal.h"
#include "platform/settings/Preferences.h"
#include "platform/settings/SettingsNames.h"
#include "support/MediaFixtures.h"
#include "view/PreferencesApply.h"
#include "view/ViewFixture.h"

namespace tvx::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// The accented folder name checks that a non-ASCII path survives the JSON, the stored text and the
// records listing.
TEST(PreferencesApply, ANewRecordIsStoredReadAndTakenByThePanelAndThePlayback) {
    ViewFixture f;
    const std::string folder = f.dir.File("Vidéos");
    fs::create_directories(fs::u8path(folder));
    // One file goes into the folder, so the records page has a row to list once it reads the new
    // folder.
    std::ofstream(fs::u8path(folder + "/2026_01_02_03_04_05.mp4")) << "x";
    PreferenceRecord r = DefaultPreferences();
    r.autoLogin = false;
    r.disableVideo = true;
    r.timeout = 5;
    r.useHardware = true;
    r.outputDir = folder;
    r.recordFormat = ".mkv";
    const std::string json = SavePreferences(r);

    // A result of 1 means the text was parsed and applied, and the stored text must then equal the
    // sent JSON byte for byte.
    EXPECT_EQ(SendMessage(&f.view->PreferencesTarget(), WM_PREFERENCES_RESULT, 0,
                          PointerParam(json.c_str())),
              1);
    EXPECT_EQ(f.store->ReadText(settings::kPreference), json);
    const PreferenceRecord& now = f.view->Preferences();
    EXPECT_FALSE(now.autoLogin);
    EXPECT_EQ(now.timeout, 5);
    EXPECT_EQ(now.outputDir, folder);
    EXPECT_TRUE(f.view->VideoDisabled());
    EXPECT_TRUE(f.view->HardwareRequested());
    EXPECT_EQ(f.view->RecordDirectory(), folder);
    EXPECT_EQ(f.view->RecordFormat(), ".mkv");
    EXPECT_EQ(f.view->Records().Folder(), QString::fromStdString(folder));
    ASSERT_EQ(f.view->Records().Files().size(), 1u);

    // Missing keys take their defaults; the folder and container stay.
    const std::string partial = R"({"disable_video":0})";
    // Apply is called directly here, and it stores the text as well, which the loop below relies
    // on when it expects partial as the stored value.
    ASSERT_TRUE(f.view->PreferencesTarget().Apply(partial));
    EXPECT_FALSE(f.view->VideoDisabled());
    EXPECT_TRUE(f.view->Preferences().autoLogin);
    // The time-out set to 5 above is back at 120, so keys left out do not keep their earlier
    // values; only the folder and format carry over.
    EXPECT_EQ(f.view->Preferences().timeout, 120);
    EXPECT_EQ(f.view->RecordDirectory(), folder);
    EXPECT_EQ(f.view->RecordFormat(), ".mkv");

    // A text that does not parse changes nothing, not even the stored one.
    for (const char* bad : {"", "{\"timeout\":", "[1,2]"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(
            SendMessage(&f.view->PreferencesTarget(), WM_PREFERENCES_RESULT, 0, PointerParam(bad)),
            0);
        // The stored text is still partial, the last text that was applied.
        EXPECT_EQ(f.store->ReadText(settings::kPreference), partial);
        EXPECT_EQ(f.view->RecordDirectory(), folder);
    }
}

TEST(PreferencesApply, FromTheDialogToARecordingInTheChosenFolder) {
    // The third argument 0 leaves an existing value alone; the disk driver writing to /dev/null
    // lets playback run without a sound device.
    setenv("SDL_AUDIODRIVER", "disk", 0);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 0);
    TempDir dir;
    const std::string folder = dir.File("Vidéos");
    fs::create_directories(fs::u8path(folder));
    auto store = SettingsStore::OpenSettingsKey(dir.File("s.ini"));
    CMainFrame frame(*store);
    frame.resize(960, 540);
    frame.show();
    CChildView& view = *frame.View();

    // The dialog: time-out slider fully left, the folder from the chooser.
    const FileChooserHook previous = SetFileChooserHook(
        [&](const FileChooserRequest&) { return QString::fromStdString(folder); });
    // The hook answers any folder request with the accented folder, so the folder button takes it
    // without a real chooser.
    CPreferencesDlg dialog(&view.PreferencesTarget());
    dialog.Open(view.Preferences(), false);
    dialog.show();
    // The slider's minimum ends up stored as a time-out of 5, as the checks below show.
    dialog.TimeoutSlider()->setValue(dialog.TimeoutSlider()->minimum());
    dialog.FolderButton()->click();
    dialog.OkButton()->click();
    // Putting the previous hook back keeps the replacement from reaching later tests.
    SetFileChooserHook(previous);

    const std::string stored = store->ReadText(settings::kPreference);
    EXPECT_NE(stored.find("\"timeout\":5"), std::string::npos) << stored;
    // The folder name appears in the stored JSON as raw UTF-8 bytes, not escaped.
    EXPECT_NE(stored.find("Vid\xC3\xA9os"), std::string::npos) << stored;  // UTF-8
    // The new time-out has reached the engine of the running frame.
    EXPECT_EQ(frame.Engine()->ConnectTimeout(), 5);
    EXPECT_EQ(view.Records().Folder(), QString::fromStdString(folder));

    // The next recording lands there and is listed.
    view.Opens().PlayLocalFile(QString::fromStdString(MediaFile(Media::Mp4)));
    // The waits are generous because the engine has to open the file and, later, finish the run.
    ASSERT_TRUE(WaitFor([&] { return frame.Engine()->State() == kEnginePlaying; }, seconds(40)));
    // This starts a recording, and the test then waits for the engine to go idle before it lists
    // the folder.
    view.Opens().ToggleRecording();
    ASSERT_TRUE(WaitFor([&] { return frame.Engine()->State() == kEngineIdle; }, seconds(60)));
    std::vector<std::string> files;
    // u8path keeps the folder's UTF-8 name intact on its way to the file system.
    for (const auto& e : fs::directory_iterator(fs::u8path(folder)))
        files.push_back(e.path().filename().string());
    // Exactly one file lands in the chosen folder: the recording, with the .mp4 extension.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fs::path(files[0]).extension(), ".mp4");
    // The records page picks up the new file on its own, so the check is polled rather than made
    // once.
    ASSERT_TRUE(WaitFor([&] { return view.Records().Files().size() == 1; }));
}

}  // namespace
}  // namespace tvx::test
