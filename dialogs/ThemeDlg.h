// CThemeDlg, "CHANGE THEME": the main colour (Dark or Blue) and a picture of
// the user's own as the window background.
//
// The preview shows the background picture in use (when its file exists),
// else the built-in preview; a picture chosen with "Load..." (the file
// chooser, images filter) replaces it. A picture is read once, when chosen,
// and scaled once: its top-left part cut to the preview's aspect ratio,
// smoothly scaled. A file that is not a readable picture leaves no picture
// chosen and the preview as it was.
//
// "Accept": with no picture chosen and the colour unchanged it first warns
// "No change was found!" ("Load Image"); then it sends 1060
// WM_THEME_RESULT (wParam: 1 dark, 0 blue; lParam: const QString* path of
// the chosen picture, or 0 when none was chosen) and closes with Accepted.
// Cancel, Escape and the close box send nothing.
//
// UI thread only. The view must outlive the dialog.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

#include "platform/Messages.h"

class QLabel;
class QPushButton;
class QRadioButton;

namespace tvx {

class CThemeDlg : public QDialog {
    Q_OBJECT
public:
    explicit CThemeDlg(MessageTarget* view, QWidget* parent = nullptr);

    // `color`: 1 dark, 0 blue; `currentPicture`: the background picture in
    // use (may be empty or missing).
    void Open(int color, const QString& currentPicture);

    // The top-left part of `picture` with the aspect ratio of `target`,
    // smoothly scaled to `target`.
    static QImage PreviewOf(const QImage& picture, QSize target);
    // The chooser's filter.
    static QString Filter();

    const QString& ChosenPath() const { return chosen_; }
    QLabel* Preview() const { return preview_; }
    QPushButton* LoadButton() const { return load_; }
    QRadioButton* DarkButton() const { return dark_; }
    QRadioButton* BlueButton() const { return blue_; }
    QPushButton* AcceptButton() const { return accept_; }
    QPushButton* CancelButton() const { return cancel_; }

private:
    // Shows `picture` in the preview; false when it could not be read.
    bool ShowPicture(const QString& path);
    void Load();
    void Accept();

    MessageTarget* const view_;
    int color_ = 0;
    QString chosen_;
    QLabel* preview_ = nullptr;
    QPushButton* load_ = nullptr;
    QRadioButton* dark_ = nullptr;
    QRadioButton* blue_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* accept_ = nullptr;
};

}  // namespace tvx
