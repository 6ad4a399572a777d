/*
 * Builds the theme dialog, keeps a preview and the path of a chosen picture, and reports the
 * colour and path to the view. The constructor shows the built-in preview and calls Open with blue
 * and no picture, so the dialog works without a later Open; a caller's Open then sets the colour
 * and, when the file reads, the preview. Load sets chosen_ only after ShowPicture has read the
 * file. Accept compares the checked button with color_ from the last Open to decide whether to
 * warn.
 */
#include "dialogs/ThemeDlg.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "assets/Assets.h"
#include "assets/PictureFile.h"
#include "dialogs/DialogKit.h"
#include "platform/MessageBox.h"
#include "platform/Modal.h"

namespace tvx {

namespace {

QGroupBox* Group(const QString& title, QWidget* parent) {
    auto* group = new QGroupBox(title, parent);
    group->setFont(DialogFont(15, 500));
    return group;
}

}  // namespace

CThemeDlg::CThemeDlg(MessageTarget* view, QWidget* parent) : QDialog(parent), view_(view) {
    setWindowTitle(QStringLiteral("CHANGE THEME"));
    setFont(DialogUnitFont());

    auto* previewGroup = Group(QStringLiteral("Preview"), this);
    preview_ = new QLabel(previewGroup);
    // PreviewOf scales every picture to exactly this size.
    preview_->setFixedSize(DialogUnitsToPixels(QSize(167, 92)));
    preview_->setAlignment(Qt::AlignCenter);
    auto* previewBox = new QVBoxLayout(previewGroup);
    previewBox->addWidget(preview_, 0, Qt::AlignCenter);

    auto* loadGroup = Group(QStringLiteral("Load  Your Image"), this);
    load_ = MakeButton(QStringLiteral("Load..."), 15, 500, loadGroup);
    auto* loadBox = new QVBoxLayout(loadGroup);
    loadBox->addWidget(load_, 0, Qt::AlignLeft);
    loadBox->addWidget(MakeLabel(QStringLiteral("*.jpg, *.png, *.bmp"), 15, 500, loadGroup));

    auto* colorGroup = Group(QStringLiteral("Pick Main Color"), this);
    dark_ = new QRadioButton(QStringLiteral("Dark"), colorGroup);
    blue_ = new QRadioButton(QStringLiteral("Blue"), colorGroup);
    dark_->setFont(DialogFont(15, 500));
    blue_->setFont(DialogFont(15, 500));
    auto* colorBox = new QVBoxLayout(colorGroup);
    colorBox->addWidget(dark_);
    colorBox->addWidget(blue_);

    cancel_ = MakeButton(QStringLiteral("Cancel"), 15, 500, this);
    accept_ = MakeButton(QStringLiteral("Accept"), 15, 500, this);
    accept_->setDefault(true);

    auto* right = new QVBoxLayout;
    right->addWidget(loadGroup);
    right->addWidget(colorGroup);
    auto* groups = new QHBoxLayout;
    groups->addWidget(previewGroup);
    groups->addLayout(right);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(accept_);
    auto* box = new QVBoxLayout(this);
    const QSize margin = DialogUnitsToPixels(QSize(10, 8));
    box->setContentsMargins(margin.width(), margin.height(), margin.width(), margin.height());
    box->addLayout(groups);
    box->addStretch(1);
    box->addLayout(buttons);
    FixDialogSize(*this, QSize(361, 168));

    const QImage builtIn = Assets().Image(QString::fromLatin1(Assets::kThemePreview));
    preview_->setPixmap(QPixmap::fromImage(PreviewOf(builtIn, preview_->size())));

    connect(load_, &QPushButton::clicked, this, [this] { Load(); });
    connect(accept_, &QPushButton::clicked, this, [this] { Accept(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Blue with no picture until the caller's own Open.
    Open(0, {});
}

QString CThemeDlg::Filter() {
    return QStringLiteral("Image files (*.jpg *.png *.bmp);;All file (*)");
}

// Keeps the picture's full width when it is relatively taller than the target, else its full
// height. For example, 1000x1000 into 200x100 gives 100000 < 200000, so the height becomes
// 100*1000/200 = 500. A 1600x400 picture takes the other branch: width 200*400/100 = 800. The
// products are qint64 so large pictures cannot overflow them, and max(1, ...) keeps at least one
// row or column.
QImage CThemeDlg::PreviewOf(const QImage& picture, QSize target) {
    if (picture.isNull() || target.isEmpty()) return {};
    const qint64 pw = picture.width(), ph = picture.height();
    const qint64 tw = target.width(), th = target.height();
    QRect source(0, 0, picture.width(), picture.height());
    // The top-left part with the target's aspect ratio.
    if (th * pw < tw * ph)
        source.setHeight(std::max<qint64>(1, th * pw / tw));
    else
        source.setWidth(std::max<qint64>(1, tw * ph / th));
    return picture.copy(source)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied)
        .scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void CThemeDlg::Open(int color, const QString& currentPicture) {
    // Any nonzero value counts as dark.
    color_ = color != 0 ? 1 : 0;
    (color_ == 1 ? dark_ : blue_)->setChecked(true);
    // Clears a picture from an earlier Load, so Accept sends only one chosen after this Open.
    chosen_.clear();
    // A missing or unreadable file leaves the current preview in place.
    if (!currentPicture.isEmpty() && QFileInfo(currentPicture).isFile()) {
        const QImage picture = ReadPictureFile(currentPicture);
        if (!picture.isNull())
            preview_->setPixmap(QPixmap::fromImage(PreviewOf(picture, preview_->size())));
    }
}

bool CThemeDlg::ShowPicture(const QString& path) {
    const QImage picture = ReadPictureFile(path);
    if (picture.isNull()) return false;
    preview_->setPixmap(QPixmap::fromImage(PreviewOf(picture, preview_->size())));
    return true;
}

void CThemeDlg::Load() {
    FileChooserRequest request;
    request.kind = FileChooserRequest::Kind::OpenFile;
    request.owner = this;
    request.filter = Filter();
    const QString path = ChooseFile(request);
    // An empty path means the chooser was cancelled; chosen_ keeps its previous value.
    if (path.isEmpty()) return;  // cancelled
    // Not a readable picture: nothing chosen, the preview as it was.
    chosen_ = ShowPicture(path) ? path : QString();
}

void CThemeDlg::Accept() {
    const int checked = dark_->isChecked() ? 1 : 0;
    // The warning does not stop the action: the result is still sent and the dialog closes.
    if (chosen_.isEmpty() && checked == color_)
        ShowMessageBox(this, QStringLiteral("No change was found!"), QStringLiteral("Load Image"),
                       MbIcon::Warning);
    color_ = checked;
    // A local copy whose address stays valid for the SendMessage call.
    const QString path = chosen_;
    SendMessage(view_, WM_THEME_RESULT, static_cast<WPARAM>(color_),
                path.isEmpty() ? 0 : PointerParam(&path));
    accept();
}

}  // namespace tvx
