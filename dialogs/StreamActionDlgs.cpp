/*
 * Implements three modal dialogs that report to the view or edit block lists, plus the star button
 * the rating dialog draws. CRateChannelDlg keeps the rating in rating_ and relights its five
 * StarButtons from it after every change; Rate sends rating and comment as QString pointers.
 * ReportDlg ties four radio buttons to a free-text edit meaning "Other", upper-cases that text as
 * typed, and enables Report only when there is a reason to send. CBlockDlg lists the current
 * account's blocked accounts with absolute geometry and removes chosen ones from both the list
 * widget and the BlockLists it was given.
 */
#include "dialogs/StreamActionDlgs.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>

#include "assets/Assets.h"
#include "dialogs/DialogKit.h"
#include "platform/settings/BlockLists.h"

namespace tvx {

namespace {

// A single Assets, built on first use and shared by every star's paint.
const Assets& DialogAssets() {
    static const Assets assets;
    return assets;
}

}  // namespace

// ---- StarButton ----------------------------------------------------------------------------

StarButton::StarButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(DialogUnitsToPixels(QSize(31, 27)));
}

void StarButton::SetLit(bool lit) {
    // Skips the repaint when the state is unchanged; ShowStars calls this for all five stars on
    // every rating change.
    if (lit_ == lit) return;
    lit_ = lit;
    update();
}

QSize StarButton::sizeHint() const {
    return DialogUnitsToPixels(QSize(31, 27));
}

void StarButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage image =
        DialogAssets().Image(QString::fromLatin1(lit_ ? Assets::kStarLit : Assets::kStarUnlit));
    if (image.isNull()) return;
    // The image is scaled to fit the button keeping its proportions, then centred; a null image
    // draws nothing.
    QRectF target(QPointF(0, 0), image.deviceIndependentSize().scaled(size(), Qt::KeepAspectRatio));
    target.moveCenter(QRectF(rect()).center());
    if (isDown()) target.translate(0, 1);
    painter.drawImage(target, image);
}

// ---- CRateChannelDlg ---------------------------------------------------------------------

CRateChannelDlg::CRateChannelDlg(MessageTarget* view, QWidget* parent)
    : QDialog(parent), view_(view) {
    setWindowTitle(QStringLiteral("Rate Channel"));
    setFont(DialogUnitFont());
    auto* title = MakeLabel(QStringLiteral("Click the star to rate"), 16, 500, this);
    title->setAlignment(Qt::AlignCenter);
    auto* stars = new QHBoxLayout;
    stars->addStretch(1);
    for (int k = 1; k <= 5; ++k) {
        auto* star = new StarButton(this);
        star->setAccessibleName(QStringLiteral("Star %1").arg(k));
        // Star k sits at index k - 1, matching Star(k); the lambda captures k by value, so each
        // button reports its own number.
        stars_[static_cast<std::size_t>(k - 1)] = star;
        stars->addWidget(star);
        // A double click is a second click, as everywhere else.
        connect(star, &QAbstractButton::clicked, this, [this, k] { ClickStar(k); });
    }
    stars->addStretch(1);
    auto* commentLabel = MakeLabel(QStringLiteral("Comment"), 15, 500, this);
    comment_ = new QPlainTextEdit(this);
    comment_->setFont(DialogFont(15, 500));
    comment_->setTabChangesFocus(true);
    comment_->setFixedHeight(DialogUnitsToPixels(QSize(0, 36)).height());
    rate_ = MakeButton(QStringLiteral("Rate"), 16, 500, this);
    rate_->setDefault(true);
    rate_->setMinimumSize(DialogUnitsToPixels(QSize(50, 14)));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(rate_);
    auto* top = new QVBoxLayout(this);
    const QSize margin = DialogUnitsToPixels(QSize(20, 10));
    top->setContentsMargins(margin.width(), margin.height(), margin.width(), margin.height());
    top->addWidget(title);
    top->addLayout(stars);
    top->addWidget(commentLabel);
    top->addWidget(comment_);
    top->addStretch(1);
    top->addLayout(buttons);
    FixDialogSize(*this, QSize(209, 148));

    connect(rate_, &QPushButton::clicked, this, [this] { Rate(); });
    ShowStars();
    comment_->setFocus();
}

void CRateChannelDlg::SetRating(int rating) {
    // Anything outside 1..5, such as 7 or -1, becomes 0, so no star is lit.
    rating_ = rating >= 1 && rating <= 5 ? rating : 0;
    ShowStars();
}

void CRateChannelDlg::SetComment(const QString& comment) {
    // Only the first 249 characters are kept; the cursor goes to the end so typing continues the
    // text.
    comment_->setPlainText(comment.left(kMaxInitialComment));
    comment_->moveCursor(QTextCursor::End);
    comment_->setFocus();
}

void CRateChannelDlg::ClickStar(int k) {
    if (k < 1 || k > 5) return;
    // A star above the rating raises the rating to that star; a star at or below it sets the
    // rating just under that star. With rating 3, star 5 gives 5, star 3 gives 2 and star 1 gives
    // 0.
    rating_ = rating_ < k ? k : k - 1;
    ShowStars();
}

void CRateChannelDlg::ShowStars() {
    for (int k = 1; k <= 5; ++k) Star(k)->SetLit(k <= rating_);
}

void CRateChannelDlg::Rate() {
    // The rating goes out as text, "0" when no star is lit; both pointers refer to these locals
    // and are valid only until Rate returns.
    const QString rating = QString::number(rating_);
    const QString comment = comment_->toPlainText();
    SendMessage(view_, WM_RATE_RESULT, static_cast<WPARAM>(PointerParam(&rating)),
                PointerParam(&comment));
    accept();
}

// ---- ReportDlg ---------------------------------------------------------------------------------

ReportDlg::ReportDlg(MessageTarget* view, QWidget* parent) : QDialog(parent), view_(view) {
    setWindowTitle(QStringLiteral("REPORT"));
    setFont(DialogUnitFont());
    auto* title = MakeLabel(QStringLiteral("Flag as inappropriate"), 16, 700, this);
    const QString texts[4] = {QStringLiteral("Sexual content"),
                              QStringLiteral("Copyrighted content"),
                              QStringLiteral("Objectionable content"), QStringLiteral("Other")};
    auto* group = new QButtonGroup(this);
    for (int i = 0; i < 4; ++i) {
        auto* radio = new QRadioButton(texts[i], this);
        radio->setFont(DialogFont(15, 500));
        // Button ids 0..3 equal the Reason values, so idClicked's id can be cast straight to
        // Reason and used to index radios_.
        group->addButton(radio, i);
        radios_[static_cast<std::size_t>(i)] = radio;
    }
    edit_ = new QPlainTextEdit(this);
    edit_->setFont(DialogFont(15, 500));
    edit_->setTabChangesFocus(true);
    edit_->setFixedHeight(DialogUnitsToPixels(QSize(0, 34)).height());
    edit_->installEventFilter(this);
    cancel_ = MakeButton(QStringLiteral("Cancel"), 15, 500, this);
    report_ = MakeButton(QStringLiteral("Report"), 15, 500, this);
    report_->setDefault(true);
    const QSize buttonSize = DialogUnitsToPixels(QSize(60, 16));
    cancel_->setMinimumSize(buttonSize);
    report_->setMinimumSize(buttonSize);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addSpacing(DialogUnitsToPixels(QSize(20, 0)).width());
    buttons->addWidget(report_);
    buttons->addStretch(1);
    auto* top = new QVBoxLayout(this);
    const QSize margin = DialogUnitsToPixels(QSize(17, 11));
    top->setContentsMargins(margin.width(), margin.height(), margin.width(), margin.height());
    top->addWidget(title);
    for (QRadioButton* radio : radios_) top->addWidget(radio);
    top->addWidget(edit_);
    top->addStretch(1);
    top->addLayout(buttons);
    FixDialogSize(*this, QSize(191, 173));

    radios_[kSexual]->setChecked(true);
    connect(group, &QButtonGroup::idClicked, this,
            [this](int id) { Chosen(static_cast<Reason>(id)); });
    connect(edit_, &QPlainTextEdit::textChanged, this, [this] { Edited(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(report_, &QPushButton::clicked, this, [this] { Report(); });
}

void ReportDlg::Chosen(Reason reason) {
    // Clearing the edit fires textChanged, so Edited also runs; text typed under "Other" is
    // dropped when another reason is picked.
    edit_->clear();
    if (reason == kOther) edit_->setFocus();
    UpdateReport();
}

bool ReportDlg::eventFilter(QObject* watched, QEvent* event) {
    // The edit holds the "Other" reason: reaching it by any means chooses it.
    if (watched == edit_ && event->type() == QEvent::FocusIn && !radios_[kOther]->isChecked()) {
        radios_[kOther]->setChecked(true);
        Chosen(kOther);
    }
    return QDialog::eventFilter(watched, event);
}

void ReportDlg::Edited() {
    // Upper case as typed, the cursor kept where it was.
    const QString text = edit_->toPlainText();
    const QString upper = text.toUpper();
    if (upper != text) {
        QTextCursor cursor = edit_->textCursor();
        // toUpper can change the length (for example, "ß" becomes "SS"), so the cursor shifts by
        // the difference: position 1 in "ß" becomes 2 in "SS".
        const int position = cursor.position() + static_cast<int>(upper.size() - text.size());
        // Blocks textChanged while the text is replaced, so Edited is not re-entered through its
        // own setPlainText.
        const QSignalBlocker block(edit_);
        edit_->setPlainText(upper);
        cursor = edit_->textCursor();
        // setPlainText moved the cursor, so a fresh one is placed at the computed position,
        // clamped to the new text's length.
        cursor.setPosition(std::clamp(position, 0, static_cast<int>(upper.size())));
        edit_->setTextCursor(cursor);
    }
    UpdateReport();
}

void ReportDlg::UpdateReport() {
    // With "Other" the reason is what was typed: nothing to send while empty.
    report_->setEnabled(!radios_[kOther]->isChecked() || !edit_->toPlainText().isEmpty());
}

QString ReportDlg::ReasonText() const {
    // The sent texts capitalise "Content", unlike the radio labels; when none of the first three
    // checks match, the result falls back to sexual content.
    if (radios_[kCopyrighted]->isChecked()) return QStringLiteral("Copyrighted Content");
    if (radios_[kObjectionable]->isChecked()) return QStringLiteral("Objectionable Content");
    if (radios_[kOther]->isChecked()) return edit_->toPlainText();
    return QStringLiteral("Sexual Content");
}

void ReportDlg::Report() {
    // Recomputes the enabled state first, so the check below reflects the current radio and text.
    UpdateReport();
    if (!report_->isEnabled()) return;
    const QString reason = ReasonText();
    // The dialog is accepted before the message goes out; reason is a local, valid only until
    // Report returns.
    accept();
    SendMessage(view_, WM_REPORT_RESULT, 0, PointerParam(&reason));
}

// ---- CBlockDlg ---------------------------------------------------------------------------------

CBlockDlg::CBlockDlg(BlockLists& blocks, std::function<void()> changed, QWidget* parent)
    : QDialog(parent), blocks_(blocks), changed_(std::move(changed)) {
    setWindowTitle(QStringLiteral("BLOCK ACCOUNT"));
    setFont(DialogUnitFont());
    // Current() may give no entry; a null entry and an empty block list both take the empty
    // layout.
    const UserBlock* entry = blocks_.Current();
    const bool any = entry && !entry->blocks.empty();
    const int w = DialogUnitsToPixels(QSize(235, 0)).width();
    const int h = any ? kHeightWithEntries : kHeightEmpty;
    setFixedSize(w, h);  // the size is kept: no resizing

    label_ = MakeLabel(any ? QStringLiteral("Choose the account you want to\nunblock:")
                           : QStringLiteral("No account blocked."),
                       16, 700, this);
    list_ = new QListWidget(this);
    list_->setFont(DialogFont(15, 500));
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    delete_ = MakeButton(QStringLiteral("Delete"), 15, 500, this);
    ok_ = MakeButton(QStringLiteral("OK"), 15, 500, this);
    ok_->setDefault(true);
    // QRect built from two corners is inclusive, hence the -1. Delete spans x 25..119 and y
    // h-82..h-53, which is 95 by 30 pixels; OK is the same size, leaving 45 pixels to the right
    // edge.
    delete_->setGeometry(QRect(QPoint(25, h - 82), QPoint(120 - 1, h - 52 - 1)));
    ok_->setGeometry(QRect(QPoint(w - 140, h - 82), QPoint(w - 45 - 1, h - 52 - 1)));
    if (any) {
        label_->setGeometry(25, 12, w - 50, label_->sizeHint().height());
        const int listTop = label_->geometry().bottom() + 8;
        // The list runs from 8 pixels under the label to 12 pixels above the buttons. With h 320
        // it ends at y 226, and the buttons start at 238.
        list_->setGeometry(25, listTop, w - 50, h - 82 - 12 - listTop);
        for (const auto& [id, name] : entry->blocks) {
            auto* item = new QListWidgetItem(QString::fromStdString(name), list_);
            // The account id is stored in Qt::UserRole as qlonglong, so DeleteChosen unblocks by
            // id whatever name is shown.
            item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(id));
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Unchecked);
        }
    } else {
        label_->setAlignment(Qt::AlignCenter);
        label_->setGeometry(0, 0, w, h - 82);
        list_->hide();
        delete_->hide();
    }
    connect(delete_, &QPushButton::clicked, this, [this] { DeleteChosen(); });
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    ok_->setFocus();
}

void CBlockDlg::DeleteChosen() {
    std::vector<int> rows;
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->checkState() == Qt::Checked) rows.push_back(i);
    // Selection is used only when no row is checked; with neither, rows stays empty and nothing
    // changes.
    if (rows.empty())
        for (int i = 0; i < list_->count(); ++i)
            if (list_->item(i)->isSelected()) rows.push_back(i);
    bool removed = false;
    // From the last to the first: the rows above keep their numbers.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        QListWidgetItem* item = list_->takeItem(*it);
        // Unblock comes first in the ||, so it runs for every row even after an earlier one
        // succeeded.
        removed = blocks_.Unblock(item->data(Qt::UserRole).toLongLong()) || removed;
        delete item;
    }
    // changed_ runs once per click, and only if at least one Unblock returned true and a callback
    // was given.
    if (removed && changed_) changed_();
}

}  // namespace tvx
