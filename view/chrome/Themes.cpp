#include "view/chrome/Themes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <cstdio>

#include "assets/PictureFile.h"
#include "assets/ViewAssets.h"
#include "platform/SettingsStore.h"
#include "platform/WindowLook.h"
#include "platform/settings/SettingsNames.h"
#include "view/chrome/MenuModel.h"

namespace tvx {

Themes::Themes(Hooks hooks, QString storedCopy)
    : view_(std::move(hooks)), storedCopy_(std::move(storedCopy)), chosen_(storedCopy_) {}

void Themes::LoadStored() {
    SettingsStore& settings = view_.settings;
    const std::uint32_t color = settings.ReadNumber(settings::kThemeColorId);
    const std::uint32_t background = settings.ReadNumber(settings::kThemeBackgroundId);
    int bg = 0, col = 0;
    if (background == 1) {
        bg = 1;
        col = 1;  // the dark picture always comes with the dark colours
    } else if (background == 2) {
        QImage custom = ReadPictureFile(storedCopy_);
        if (!custom.isNull()) {
            view_.assets.SetCustomBackground(std::move(custom));
            bg = 2;
            col = color != 0 ? 1 : 0;
        }
        // A missing or unreadable copy: blue, and the stored values stay.
    } else if (background != 0) {
        settings.WriteNumber(settings::kThemeBackgroundId, 0);
    }
    color_ = col;
    view_.assets.SelectTheme(bg, col);
    PublishLook();
}

void Themes::PublishLook() {
    SetWindowLook(view_.assets.Color() == ThemeColor::Dark ? WindowLook::Dark : WindowLook::Blue);
}

bool Themes::Select(int value) {
    if (value != 0 && value != 1) return false;
    if (view_.assets.BackgroundSelector() == value) return false;  // already selected
    view_.menus.SetThemeCheck(value);
    view_.applyTheme(value, value);
    PublishLook();
    color_ = value;
    view_.settings.WriteNumber(settings::kThemeColorId, static_cast<std::uint32_t>(value));
    view_.settings.WriteNumber(settings::kThemeBackgroundId, static_cast<std::uint32_t>(value));
    return true;
}

void Themes::OnDialogResult(int color, const QString* picture) {
    ViewAssets& assets = view_.assets;
    int background = 2;
    if (picture && !picture->isEmpty()) {
        // A new picture is read; so is the kept one when it was never
        // loaded this run (another theme was on at start-up).
        if (*picture != chosen_ || !assets.HasCustomBackground()) {
            QImage custom = ReadPictureFile(*picture);
            // A picture that no longer reads is not adopted: the stored copy
            // must not be replaced by it at exit.
            if (!custom.isNull()) chosen_ = *picture;
            assets.SetCustomBackground(std::move(custom));
        }
    } else {
        background = assets.BackgroundSelector();
    }
    view_.menus.SetThemeCheck(-1);  // neither "Dark Theme" nor "Blue Theme"
    color_ = color != 0 ? 1 : 0;
    view_.settings.WriteNumber(settings::kThemeColorId, static_cast<std::uint32_t>(color_));
    view_.applyTheme(background, color_);
    PublishLook();
    // The kept copy itself chosen again: nothing is copied at exit, so the
    // background is written now (else the next start would not show it).
    if (chosen_ == storedCopy_ && assets.BackgroundSelector() == 2)
        view_.settings.WriteNumber(settings::kThemeBackgroundId, 2);
}

bool Themes::StoreAtExit() {
    if (chosen_ == storedCopy_) return true;  // nothing new to keep
    if (!ReplaceFileWithCopy(chosen_, storedCopy_)) {
        std::fprintf(stderr, "[Themes] The chosen background picture could not be kept\n");
        return false;
    }
    const ViewAssets& assets = view_.assets;
    view_.settings.WriteNumber(settings::kThemeBackgroundId,
                               static_cast<std::uint32_t>(assets.BackgroundSelector()));
    view_.settings.WriteNumber(settings::kThemeColorId,
                               static_cast<std::uint32_t>(assets.ColorSelector()));
    chosen_ = storedCopy_;
    return true;
}

LRESULT Themes::HandleMessage(unsigned msg, WPARAM wParam, LPARAM lParam) {
    if (msg != WM_THEME_RESULT) return 0;
    OnDialogResult(static_cast<int>(wParam), lParam ? ParamPointer<QString>(lParam) : nullptr);
    return 1;
}

bool ReplaceFileWithCopy(const QString& from, const QString& to) {
    if (from.isEmpty() || to.isEmpty() || !QFileInfo(from).isFile()) return false;
    const QFileInfo target(to);
    if (!QDir().mkpath(target.absolutePath())) return false;
    const QString temporary = to + QStringLiteral(".tmp");
    QFile::remove(temporary);  // a leftover of an interrupted run
    if (!QFile::copy(from, temporary)) {
        QFile::remove(temporary);
        return false;
    }
    // rename(2) replaces the old copy in one step.
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(to).constData()) !=
        0) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

}  // namespace tvx
