// StreamCommands: the signed-in person's stream commands of the view: the
// stream editor (add, edit), rating, reporting, favourites, blocking an
// owner and the blocked-accounts list. It is the view's StreamActions (the
// command table sends the commands here once the signed-out refusals are
// past) and the answer sink of the service side for the rating answer.
//
//  - Rate (32861, 32878, 32848): the stream is captured, its rating by this
//    account is asked for (kind 20, with a serial); the answer to that
//    request, and only that one, opens the rate dialog from the event loop
//    (never inside the worker's send), with the rating and comment given, or
//    empty when the answer failed. The dialog's result (1059) is rated for
//    the captured stream.
//  - Report (32862, 32880): the report dialog for the captured stream; its
//    result (1085) is sent for that stream.
//  - Edit (32847): the update dialog loaded with the captured stream; Add
//    Channel (32893) and Create new stream (22775): the add dialog.
//  - Properties (32866, 32881, 32851): the channel info dialog for the
//    captured stream, signed in or not.
//  - Add Favourite (32865), the favourite button (the shown stream: added,
//    or removed when it is a favourite) and Delete on a favourite (after its
//    box): the like request.
//  - Block (32864, 32877): the captured stream's owner joins the account's
//    block list; its rows leave the Live list at once and "blocks" is
//    stored. Blocked Account (22819): the block dialog; each removal stores
//    "blocks" too.
// The dialogs send their results to the service side (ServiceAnswers),
// which refuses them while signed out and sends the requests.
//
// UI thread only. Create after the view's service side is set up and destroy
// before it: construction installs the hooks, destruction removes them.
#pragma once

#include <QObject>
#include <memory>
#include <optional>

#include "service/Records.h"
#include "view/session/StreamActions.h"

class CChildView;

namespace Json {
class Value;
}

namespace tvx {

class ServiceAnswers;

class StreamCommands : public StreamActions {
public:
    StreamCommands(CChildView& view, ServiceAnswers& answers);
    ~StreamCommands() override;
    StreamCommands(const StreamCommands&) = delete;
    StreamCommands& operator=(const StreamCommands&) = delete;

    // ---- StreamActions ---------------------------------------------------------------
    bool StreamCommand(int command, SidePanelPage* page) override;
    void FavouriteButton() override;

    // ---- The actions, on a captured record -------------------------------------------
    void AddStream();
    void EditStream(const Channel& stream);
    void Rate(const Channel& stream);
    void Report(const Channel& stream);
    void Properties(const Channel& stream);
    void Like(const Channel& stream, bool like);
    void Block(const Channel& stream);
    void BlockedAccounts();

    // An answer the service side does not handle itself (the answer sink).
    void OnAnswer(int kind, bool succeeded, const Json::Value& answer, int serial);

private:
    void OpenRateDialog(const Channel& stream, int rating, const QString& comment);
    void StoreBlocks();
    QWidget* Owner() const;

    CChildView& view_;
    ServiceAnswers& answers_;
    std::optional<Channel> rateTarget_;  // the stream whose rating was asked for
    int rateSerial_ = 0;                 // the serial of that request
    // Context of the posted continuations: nothing posted runs after this
    // object is gone.
    std::unique_ptr<QObject> guard_;
};

}  // namespace tvx
