// The small dialogs that act on a stream or on other accounts:
//  - CRateChannelDlg, "Rate Channel": five stars and a comment; "Rate"
//    sends 1059 (wParam: const QString* rating "0".."5", lParam: const
//    QString* comment) and closes with Accepted.
//  - ReportDlg, "REPORT": a reason to flag a stream; "Report" closes with
//    Accepted, then sends 1085 (lParam: const QString* reason).
//  - CBlockDlg, "BLOCK ACCOUNT": the accounts the signed-in account has
//    blocked; "Delete" unblocks entries of the list it was given.
// The view acts on the stream it opened the rate or report dialog for.
// Escape and the close box send nothing. UI thread only; the view (and the
// block lists) must outlive the dialogs.
#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QString>
#include <array>
#include <functional>

#include "platform/Messages.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace tvx {

class BlockLists;

// A star of the rate dialog: draws the lit or the unlit star image (one
// pixel lower while pressed). The dialog says which.
class StarButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit StarButton(QWidget* parent = nullptr);
    void SetLit(bool lit);
    bool Lit() const { return lit_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool lit_ = false;
};

class CRateChannelDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxInitialComment = 249;

    explicit CRateChannelDlg(MessageTarget* view, QWidget* parent = nullptr);

    // Before opening: a rating outside 1..5 becomes 0 (no star lit); the
    // comment is cut to kMaxInitialComment characters.
    void SetRating(int rating);
    void SetComment(const QString& comment);

    // Star k (1..5) clicked: a rating below k becomes k, otherwise k - 1.
    void ClickStar(int k);
    int Rating() const { return rating_; }
    StarButton* Star(int k) const { return stars_[static_cast<std::size_t>(k - 1)]; }
    QPlainTextEdit* CommentEdit() const { return comment_; }
    QPushButton* RateButton() const { return rate_; }

private:
    void ShowStars();
    void Rate();

    MessageTarget* const view_;
    int rating_ = 0;
    std::array<StarButton*, 5> stars_{};
    QPlainTextEdit* comment_ = nullptr;
    QPushButton* rate_ = nullptr;
};

class ReportDlg : public QDialog {
    Q_OBJECT
public:
    enum Reason { kSexual = 0, kCopyrighted, kObjectionable, kOther };

    explicit ReportDlg(MessageTarget* view, QWidget* parent = nullptr);

    // What "Report" would send (the reason edit's text for "Other").
    QString ReasonText() const;
    QRadioButton* Radio(Reason reason) const { return radios_[reason]; }
    QPlainTextEdit* ReasonEdit() const { return edit_; }
    QPushButton* ReportButton() const { return report_; }
    QPushButton* CancelButton() const { return cancel_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Chosen(Reason reason);
    void Edited();
    void UpdateReport();
    void Report();

    MessageTarget* const view_;
    std::array<QRadioButton*, 4> radios_{};
    QPlainTextEdit* edit_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* report_ = nullptr;
};

class CBlockDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHeightWithEntries = 320;
    static constexpr int kHeightEmpty = 170;

    // Shows the current account's entry of `blocks`; `changed` is told after
    // every removal (the caller stores the lists).
    CBlockDlg(BlockLists& blocks, std::function<void()> changed, QWidget* parent = nullptr);

    // Removes the checked rows, or the selected ones when none is checked,
    // from the list and from the account's block list.
    void DeleteChosen();

    QListWidget* List() const { return list_; }
    QLabel* Label() const { return label_; }
    QPushButton* DeleteButton() const { return delete_; }
    QPushButton* OkButton() const { return ok_; }

private:
    BlockLists& blocks_;
    std::function<void()> changed_;
    QLabel* label_ = nullptr;
    QListWidget* list_ = nullptr;
    QPushButton* delete_ = nullptr;
    QPushButton* ok_ = nullptr;
};

}  // namespace tvx
