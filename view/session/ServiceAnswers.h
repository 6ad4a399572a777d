// ServiceAnswers: the view's side of the web service and the messaging
// service. It owns the ServiceClient, the messaging connection, the
// configuration state, the account (current and stored credentials, the
// signed-in UserRecord) and the conversation model, and it is the window
// that receives:
//   1034 WM_SERVICE_RESULT   one service answer (the worker's synchronous send)
//   1038 WM_SIGNIN_RESULT    lParam: const char* {"pass","user"} (UTF-8)
//   1039 WM_REGISTER_RESULT  lParam: const char* {"email","pass","user"} (UTF-8)
//   1054 WM_SIGN_OUT         signs out
//   1055 WM_ADD_STREAM       lParam: const Channel* (signed out: refused
//   1056 WM_UPDATE_STREAM    lParam: const Channel*  with a box, nothing sent)
//   1049 WM_DECRYPT_RESULT   lParam: const QString* password; decrypts the
//                            decrypt target (else the selected channel list
//                            entry) and plays it; the record keeps its sealed
//                            link in every list and in Recent
//   1058 WM_OPEN_LINK        lParam: const QString* link
//   1059 WM_RATE_RESULT      wParam: const QString* rating "0".."5",
//                            lParam: const QString* comment
//   1085 WM_REPORT_RESULT    lParam: const QString* reason (the rate and
//                            report requests are for the action target;
//                            the report's answer thanks, or shows why not)
//   1061 WM_MESSAGING_EVENT  to the conversation model
//
// Start(): the client is created and its first request is the
// configuration; the view's open paths get their seams (service requests,
// the thumbnail upload, the playback states for the messaging peer). The first configuration answer
// creates the messaging connection (SESSION_START), then the automatic sign-in runs and the link
// that waited for the service opens.
//
// Boxes and dialogs never open inside a worker's synchronous send: the state
// changes of an answer are made at once, every box is posted to the event
// loop (so the worker goes on while a person reads it). The configuration
// answer, whose handling may show the update center or an announcement, is
// applied from the event loop as a whole.
//
// Threading: UI thread only (construction, every call, the handlers); the
// worker and the messaging thread reach it only through messages.
// Ownership: the view and the settings and secret stores must outlive it.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "messaging/CommandChannel.h"
#include "messaging/Conversations.h"
#include "platform/MessageBox.h"
#include "platform/Messages.h"
#include "service/AccountRequests.h"
#include "service/Records.h"
#include "service/ServiceAddresses.h"
#include "service/ServiceConfig.h"
#include "service/ServiceRequest.h"
#include "service/StreamRequests.h"

class CChildView;

namespace Json {
class Value;
}

namespace tvx {

class SecretStore;
class ServiceClient;
class SettingsStore;

class ServiceAnswers : public MessageTarget, public ConfigHost {
public:
    // Creates the messaging channel for a configured address (host as
    // configured, possibly with "ws://"/"wss://"; port). The default opens a
    // MessagingConnection that reports to `window`.
    using MessagingFactory = std::function<std::unique_ptr<CommandChannel>(
        MessageTarget* window, const std::string& host, int port)>;
    // Kinds whose results belong to the panels and dialogs (search results,
    // user streams, stream changes, ratings) go here after the view's own
    // steps; `succeeded` is the answer's outcome, `serial` the answered
    // request's.
    using AnswerSink =
        std::function<void(int kind, bool succeeded, const Json::Value& answer, int serial)>;

    ServiceAnswers(CChildView& view, SettingsStore& settings, SecretStore& secrets,
                   ServiceAddresses addresses);
    // Logs the messaging user out, stops the worker, then closes messaging.
    ~ServiceAnswers() override;
    ServiceAnswers(const ServiceAnswers&) = delete;
    ServiceAnswers& operator=(const ServiceAnswers&) = delete;

    // Creates the client and queues the configuration request; also makes
    // the view's open paths send their service links here.
    void Start();
    // Queues a request (dropped before Start).
    void Enqueue(ServiceRequest request);

    // A link that needs the service: opened at once after the first
    // configuration answer, kept until then (a later one replaces it).
    void OpenWhenConfigured(const QString& link);
    // The access token of a "qnb://" hand-off: reads the Facebook profile.
    void FacebookSignIn(const std::string& accessToken);
    // "    Log in with Facebook": the OAuth page in the browser.
    void OpenFacebookLogin();
    // "    Check for Update": asks for the configuration with the manual flag.
    void CheckForUpdate();
    // The sign-out steps (the Sign Out command and 1054).
    void SignOut();

    // ---- State (UI thread) ------------------------------------------------------
    bool SignedIn() const { return user_.SignedIn(); }
    const UserRecord& User() const { return user_; }
    const ServiceAddresses& Addresses() const { return addresses_; }
    const ConfigState& Config() const { return config_; }
    bool Configured() const { return configured_; }
    ConversationModel& Conversations() { return conversations_; }
    CommandChannel* Messaging() const { return messaging_.get(); }
    ServiceClient* Client() const { return client_.get(); }
    const Credentials& CurrentCredentials() const { return current_; }

    // The stream a rate or report dialog was opened for, captured when it
    // opened (its results act on this record, not on what is selected then).
    void SetActionTarget(const Channel& stream) { actionTarget_ = stream; }
    // The encrypted stream the decrypt dialog was opened for; cleared when
    // it closed (none: the selected channel list entry).
    void SetDecryptTarget(std::optional<Channel> stream) { decryptTarget_ = std::move(stream); }

    // ---- Seams ------------------------------------------------------------------------
    void SetMessagingFactory(MessagingFactory factory) { messagingFactory_ = std::move(factory); }
    void SetAnswerSink(AnswerSink sink) { answerSink_ = std::move(sink); }
    // Opens the update center (from the event loop); without one nothing opens.
    void SetUpdateCenterHook(std::function<void()> hook) { updateCenter_ = std::move(hook); }
    // Told after signing in and after signing out (the panels empty their
    // account lists on false).
    void SetAccountHook(std::function<void(bool signedIn)> hook) { accountHook_ = std::move(hook); }

    // ---- MessageTarget --------------------------------------------------------------
    LRESULT HandleMessage(unsigned msg, WPARAM wParam, LPARAM lParam) override;

    // ---- ConfigHost ---------------------------------------------------------------------
    bool MessagingExists() const override { return messaging_ != nullptr; }
    void CreateMessaging(const std::string& host, int port) override;
    void ShowUpdateCenter() override;
    QWidget* MessageOwner() override;

private:
    // `serial`: the answered request's (the channel list drops answers of a
    // search it no longer waits for).
    void OnServiceResult(const char* text, int serial = 0);
    void OnConfigAnswer(const std::string& text);
    void OnSignInAnswer(const Json::Value& answer, bool succeeded);
    void OnFacebookProfile(const Json::Value& answer);
    void OnResolvedLink(const QString& link);
    void DecryptSelected(const QString& password);
    void SignInWithForm(const char* json);
    void RegisterWithForm(const char* json);
    void SignedIn(const Json::Value& answer);
    void ShowReason(const Json::Value& answer, const QString& title);
    // Queues a box to be shown from the event loop.
    void PostBox(const QString& text, const QString& title, MbIcon icon = MbIcon::Error);
    void AfterFirstConfig();
    // A playback state of a catalogue stream to the messaging peer
    // (UPDATE_STREAM first when "CONNECTING" while signed in).
    void ReportPlaybackState(const std::string& state, const QString& code, const QString& id);
    UserCredentials Account() const { return {user_.UserId, user_.Token}; }

    CChildView& view_;
    SettingsStore& settings_;
    SecretStore& secrets_;
    const ServiceAddresses addresses_;

    ConfigState config_;
    Credentials current_;
    Credentials stored_;
    UserRecord user_;
    ConversationModel conversations_;
    std::string facebookToken_;  // the token of the last hand-off
    QString waitingLink_;        // a service link waiting for the configuration
    Channel actionTarget_;       // the stream of the open rate or report dialog
    bool configured_ = false;    // the first configuration answer was handled

    MessagingFactory messagingFactory_;
    AnswerSink answerSink_;
    std::function<void()> updateCenter_;
    std::function<void(bool)> accountHook_;

    // The stream of the open decrypt dialog.
    std::optional<Channel> decryptTarget_;

    // Declared last but for the guard: the worker is stopped first in the
    // destructor; the messaging channel goes after it.
    std::unique_ptr<CommandChannel> messaging_;
    std::unique_ptr<ServiceClient> client_;
    // Context of the posted continuations: destroyed first, so nothing
    // posted runs after this object is gone.
    std::unique_ptr<QObject> guard_;
};

}  // namespace tvx
