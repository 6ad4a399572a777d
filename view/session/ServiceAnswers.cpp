/*
 * Handles the view's answers from the web service and the messaging service: HandleMessage takes
 * the window messages that the worker and the messaging thread send, and OnServiceResult parses
 * each answer and switches on its "DataType". State changes happen at once, while boxes and the
 * configuration answer are posted to the event loop with guard_ as their context. Start wires the
 * view's open paths, the channel list and My Streams to Enqueue and to the client, then asks for
 * the configuration. The first configuration answer runs AfterFirstConfig, which does the
 * automatic sign-in and opens the waiting link. The destructor takes things down in order: the
 * guard, the sinks, the logout, the worker and then messaging.
 */
#include "view/session/ServiceAnswers.h"

#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <ctime>

#include "messaging/MessagingCommands.h"
#include "messaging/MessagingConnection.h"
#include "messaging/MessagingFactory.h"
#include "messaging/MessagingProtocol.h"
#include "panels/channels/ChannelsPage.h"
#include "panels/records/RecordsPage.h"
#include "platform/MessageBox.h"
#include "platform/SettingsStore.h"
#include "platform/Shell.h"
#include "platform/identity/DeviceIdentity.h"
#include "platform/json/JsonText.h"
#include "service/CatalogueRequests.h"
#include "service/LinkResolution.h"
#include "service/ServiceClient.h"
#include "service/StreamRequests.h"
#include "view/ChildView.h"

namespace tvx {

namespace {

// Shown when the worker reports "time_out" instead of an answer.
const QString kConnectionErrorText = QStringLiteral("Check your link or internet connection !");
const QString kConnectionErrorTitle = QStringLiteral("Connection Error");
const QString kLoginFail = QStringLiteral("Login Fail");

// The factory the constructor installs. The TLS choice comes from the parsed address, not from the
// caller, so a configured host text alone decides it.
std::unique_ptr<CommandChannel> DefaultMessaging(MessageTarget* window, const std::string& host,
                                                 int port) {
    const MessagingAddress a = ParseMessagingAddress(host, port);
    MessagingConnection::Options options;
    options.tls = a.tls;
    return std::make_unique<MessagingConnection>(window, a.host, a.port, options);
}

}  // namespace

// config_ starts from the link IV, and guard_ exists from the start so that every posted box and
// continuation has a context to die with.
ServiceAnswers::ServiceAnswers(CChildView& view, SettingsStore& settings, SecretStore& secrets,
                               ServiceAddresses addresses)
    : view_(view),
      settings_(settings),
      secrets_(secrets),
      addresses_(std::move(addresses)),
      config_(addresses_.linkIv),
      messagingFactory_(DefaultMessaging),
      guard_(std::make_unique<QObject>()) {
    // The configuration kept from an earlier run is available before any answer arrives.
    config_.startupConfig = settings_.ReadText("config");
    // current_ starts as a copy of stored_, so a form sign-in can overwrite current_ while stored_
    // keeps what was persisted until PersistCredentials runs.
    stored_ = LoadCredentials(settings_, secrets_);
    current_ = stored_;
}

ServiceAnswers::~ServiceAnswers() {
    // Qt drops pending single-shot timers whose context object is deleted. Resetting the guard
    // first keeps queued boxes and the configuration step from running on a half-destroyed object.
    guard_.reset();  // drops what was posted and not yet run
    // The sinks are installed only by Start. They are cleared before client_.reset because several
    // of them capture `this` or the raw client pointer.
    if (client_) {
        OpenPaths& opens = view_.Opens();
        opens.SetSnapshotSink({});  // waits for a thumbnail being handed over
        opens.SetStateSink({});
        opens.SetServiceSink({});
        ChannelsPage& channels = view_.Channels();
        channels.SetServiceSink({});
        channels.SetThumbnailRequester({});
        view_.Records().SetDeleteStreamHook({});
        // The store points into the channel page's cache, so it is detached before the worker
        // stops.
        client_->SetThumbnailStore(nullptr);
    }
    // The logout goes out while both the user record and the connection are still there.
    if (user_.SignedIn() && messaging_) messaging_->Send(messaging::BuildLogout());
    client_.reset();  // the worker ends; answers not handed over are dropped
    // Only a real MessagingConnection gets the session stop and an explicit Close. A channel from
    // a custom factory is only destroyed.
    if (auto* connection = dynamic_cast<MessagingConnection*>(messaging_.get())) {
        SendSessionStop(connection);
        connection->Close();
    }
    // The conversation model lets go of the channel before messaging_ is destroyed, so it never
    // holds a freed pointer.
    conversations_.SetChannel(nullptr);
    messaging_.reset();
}

void ServiceAnswers::Start() {
    // A second Start does nothing; the sinks and the configuration request are set up once.
    if (client_) return;
    // The client reports to this object as its MessageTarget, so answers come back through
    // HandleMessage.
    client_ = std::make_unique<ServiceClient>(this, addresses_.serviceUrl);
    OpenPaths& opens = view_.Opens();
    opens.SetServiceAddresses(addresses_);
    opens.SetServiceSink([this](ServiceRequest request) { Enqueue(std::move(request)); });
    // The video thread's thumbnail goes straight to the client's queue.
    opens.SetSnapshotSink([client = client_.get()](const std::string& code, int width, int height,
                                                   const std::uint8_t* pixels, int stride) {
        // Runs on the video decoding thread with the raw client pointer. The destructor clears
        // this sink before the client goes.
        return client->UploadSnapshot(code, width, height, pixels, stride);
    });
    opens.SetStateSink([this](const std::string& state, const QString& code, const QString& id) {
        ReportPlaybackState(state, code, id);
    });
    // The channel list asks through the same queue; its thumbnails land in
    // its cache on the worker.
    ChannelsPage& channels = view_.Channels();
    channels.SetServiceSink([this](ServiceRequest request) { Enqueue(std::move(request)); });
    // A pointer to a member of config_, so it stays valid as long as this object does.
    channels.SetCatalogueCipher(&config_.catalogueCipher);
    channels.SetSearchContext(addresses_, config_.config.encrypted, DeviceId());
    // Thumbnails fetched by the worker land directly in the channel page's cache.
    client_->SetThumbnailStore(&channels.Thumbnails());
    // My Streams' Delete (confirmed, on the row captured when its box opened).
    view_.Records().SetDeleteStreamHook([this](const Channel& stream) {
        // A Delete made while signed out is dropped without a box.
        if (SignedIn()) Enqueue(DeleteStream(addresses_, Account(), stream.SongId));
    });
    // Thumbnail requests skip Enqueue and go straight to the client's own thumbnail queue.
    channels.SetThumbnailRequester(
        [client = client_.get()](const std::string& code) { client->EnqueueThumbnail(code); });
    // The first request is always the configuration, and its answer arrives as kServiceConfig.
    Enqueue(RequestConfig(addresses_));
}

void ServiceAnswers::Enqueue(ServiceRequest request) {
    // Before Start, requests are dropped silently.
    if (client_) client_->Enqueue(std::move(request));
}

// ---- Messages ----------------------------------------------------------------------

LRESULT ServiceAnswers::HandleMessage(unsigned msg, WPARAM wParam, LPARAM lParam) {
    // Every case returns 0, unknown messages included.
    switch (msg) {
        case WM_SERVICE_RESULT:
            // wParam carries the answered request's serial; lParam carries the answer text.
            OnServiceResult(ParamPointer<char>(lParam), static_cast<int>(wParam));
            return 0;
        case WM_SIGNIN_RESULT:
            SignInWithForm(ParamPointer<char>(lParam));
            return 0;
        case WM_REGISTER_RESULT:
            RegisterWithForm(ParamPointer<char>(lParam));
            return 0;
        case WM_SIGN_OUT:
            SignOut();
            return 0;
        case WM_ADD_STREAM:
        case WM_UPDATE_STREAM:
            // Signed out: only a warning box, titled after the message, and nothing is sent.
            if (!SignedIn()) {
                PostBox(QStringLiteral("Please login before create new stream!"),
                        msg == WM_ADD_STREAM ? QStringLiteral("Add Stream Fail")
                                             : QStringLiteral("Update Stream Fail"),
                        MbIcon::Warning);
            } else if (lParam) {
                // The Channel is read only during this call, while the request is built from it.
                const Channel& stream = *ParamPointer<Channel>(lParam);
                Enqueue(msg == WM_ADD_STREAM ? AddStream(addresses_, Account(), stream)
                                             : UpdateStream(addresses_, Account(), stream));
            }
            return 0;
        case WM_DECRYPT_RESULT:
            if (lParam) DecryptSelected(*ParamPointer<QString>(lParam));
            return 0;
        case WM_RATE_RESULT:
            // wParam points at the rating text, so "4" becomes 4. The request needs both texts, a
            // signed-in user, and an action target with a SongId.
            if (wParam && lParam && SignedIn() && !actionTarget_.SongId.isEmpty())
                Enqueue(RateStream(addresses_, Account(), actionTarget_.SongId,
                                   ParamPointer<QString>(static_cast<LPARAM>(wParam))->toInt(),
                                   *ParamPointer<QString>(lParam)));
            return 0;
        case WM_REPORT_RESULT:
            if (lParam && SignedIn() && !actionTarget_.SongId.isEmpty()) {
                Enqueue(ReportStream(addresses_, Account(), actionTarget_.SongId,
                                     *ParamPointer<QString>(lParam)));
            }
            return 0;
        case WM_OPEN_LINK:
            if (lParam) view_.Opens().OpenLink(*ParamPointer<QString>(lParam));
            return 0;
        case WM_MESSAGING_EVENT:
            // The raw wParam and payload go unchanged to the conversation model.
            conversations_.OnMessagingEvent(wParam, ParamPointer<char>(lParam));
            return 0;
        default:
            return 0;
    }
}

void ServiceAnswers::OnServiceResult(const char* text, int serial) {
    // A null text is ignored.
    if (!text) return;
    const std::string answerText(text);
    // "time_out" is not JSON, so it is checked before parsing. The search for this serial is
    // failed, every status stops, and the connection box is posted.
    if (answerText == "time_out") {
        view_.Channels().OnSearchFailed(serial);  // a search may ask again
        view_.StopStatus(kStatusAll);
        PostBox(kConnectionErrorText, kConnectionErrorTitle);
        return;
    }
    // Text that cannot be parsed, or that is not an object, is dropped with no box and no sink
    // call.
    const std::optional<Json::Value> parsed = ParseJsonText(answerText);
    if (!parsed || !parsed->isObject()) return;
    const Json::Value& answer = *parsed;
    const bool ok = AnswerSucceeded(answer);
    // A missing or non-integer "DataType" becomes -1, which reaches only the sink through the
    // default case.
    const int kind = answer.get("DataType", -1).isInt() ? answer.get("DataType", -1).asInt() : -1;

    switch (kind) {
        // These kinds return, so the configuration, profile, sign-in and register answers never
        // reach the sink.
        case kServiceConfig:
            OnConfigAnswer(answerText);
            return;
        case kFacebookProfile:
            OnFacebookProfile(answer);
            return;
        case kSignInEmail:
        case kSignInFacebook:
            OnSignInAnswer(answer, ok);
            return;
        case kRegister:
            // A successful registration signs in at once, using the e-mail and hash that
            // RegisterWithForm left in current_.
            if (ok)
                Enqueue(SignInEmail(addresses_, current_.email, current_.passwordHash));
            else
                ShowReason(answer, QStringLiteral("Register Fail"));
            return;
        // Search, user streams, links, rate and report use break rather than return, so the sink
        // still sees them after the view's steps.
        case kSearchStreams:
            view_.StopStatus(kStatusSearching);
            view_.Channels().OnSearchAnswer(serial, answerText);
            if (!ok) ShowReason(answer, kLoginFail);
            break;
        case kUserStreams:
            view_.StopStatus(kStatusLoadingData);
            view_.Channels().OnUserStreamsAnswer(answerText);
            // The account's own streams ("UserStreams") fill My Streams.
            if (ok && answer.isMember("UserStreams"))
                view_.Records().SetStreams(
                    ReadStreamArray(answer["UserStreams"], config_.catalogueCipher));
            if (!ok) ShowReason(answer, kLoginFail);
            break;
        // Only the first link is used, and only if it is a string. An answer of ["a","b"] plays
        // "a".
        case kLiveLink:
            if (!ok) {
                ShowReason(answer, kLoginFail);
            } else {
                const Json::Value& links = answer["Links"];
                if (links.isArray() && !links.empty() && links[0].isString())
                    OnResolvedLink(QString::fromStdString(links[0].asString()));
            }
            break;
        case kDecrypterLink:
            // A refused decrypter link stops every status, including the one OnResolvedLink
            // started, without a box.
            if (!ok)
                view_.StopStatus(kStatusAll);
            else
                OnResolvedLink(QString::fromStdString(JsonText(answer, "Link")));
            break;
        case kRateStream:
            if (!ok) ShowReason(answer, QStringLiteral("Rate Stream Fail"));
            break;
        case kReportStream:
            // Thanked once the service took the report; a refusal says why.
            if (ok)
                PostBox(QStringLiteral("Thank you for supporting us! Your report was sent."),
                        QStringLiteral("Report"), MbIcon::Information);
            else
                ShowReason(answer, QStringLiteral("Report"));
            break;
        // The sink is called here and the case returns, so these kinds are not passed to the sink
        // a second time. A success asks for the user's streams again, which refreshes My Streams.
        case kAddStream:
        case kUpdateStream:
        case kDeleteStream:
        case kLikeStream:
            // The sink (the channel list) settles its favourites count first.
            if (answerSink_) answerSink_(kind, ok, answer, serial);
            if (ok && SignedIn())
                Enqueue(GetUserStreams(addresses_, user_.UserId, user_.Token, user_.UserId, "-1"));
            else if (!ok)
                ShowReason(answer, kind == kAddStream      ? QStringLiteral("Add New Stream Error")
                                   : kind == kUpdateStream ? QStringLiteral("Update Stream Error")
                                   : kind == kDeleteStream
                                       ? QStringLiteral("Delete Stream Error!")
                                       : QStringLiteral("Add Stream to Favorite Error"));
            return;
        default:
            break;
    }
    // Reached by every kind that breaks out of the switch.
    if (answerSink_) answerSink_(kind, ok, answer, serial);
}

// Decrypter links take a second round trip: the status shows and a resolving request is queued.
// Its kDecrypterLink answer calls back here with the resolved link.
void ServiceAnswers::OnResolvedLink(const QString& link) {
    if (link.isEmpty()) return;
    if (ClassifyLink(link) == LinkPath::Decrypter) {
        view_.StartStatus(kStatusSearchingForStream);
        Enqueue(ResolveDecrypterLink(link));
        return;
    }
    view_.Session().Play(link);
}

// An answer that gives no reason shows no box.
void ServiceAnswers::ShowReason(const Json::Value& answer, const QString& title) {
    const QString reason = QString::fromStdString(AnswerReason(answer));
    if (!reason.isEmpty()) PostBox(reason, title);
}

// QPointer gives a null owner if the window is gone when the timer fires, and guard_ drops the box
// if this object goes first.
void ServiceAnswers::PostBox(const QString& text, const QString& title, MbIcon icon) {
    QPointer<QWidget> owner = MessageOwner();
    QTimer::singleShot(0, guard_.get(), [owner, text, title, icon] {
        ShowMessageBox(owner.data(), text, title, icon);
    });
}

void ServiceAnswers::DecryptSelected(const QString& password) {
    // std::exchange uses up the decrypt target, so it applies to one password only. Without it,
    // the selected channel list entry is used when its index is in range.
    std::optional<Channel> record = std::exchange(decryptTarget_, std::nullopt);
    if (!record) {
        const std::vector<Channel>& channels = view_.Opens().Channels();
        const int index = view_.Opens().CurrentIndex();
        if (index >= 0 && index < static_cast<int>(channels.size()))
            record = channels[static_cast<std::size_t>(index)];
    }
    // An empty password or no record does nothing.
    if (password.isEmpty() || !record) return;
    const std::optional<QString> url =
        DecryptWithPassword(record->URL, password, addresses_.linkIv);
    // A failed decryption, or one that yields an empty address, means a wrong password to the
    // user.
    if (!url || url->isEmpty()) {
        PostBox(QStringLiteral("Password incorrect !"), QStringLiteral("Decrypt Channel Fail"));
        return;
    }
    // The lists and Recent keep the sealed link: a replay asks for the
    // password again, and the plain address is never written anywhere.
    if (view_.Opens().PlayDecryptedEntry(*record, *url)) view_.Channels().AddToRecent(*record);
}

// Boxes belong to the view's top-level window.
QWidget* ServiceAnswers::MessageOwner() {
    return view_.window();
}

// ---- Configuration -------------------------------------------------------------------

void ServiceAnswers::OnConfigAnswer(const std::string& text) {
    // Applied from the event loop: its boxes and the update center must not
    // hold the worker.
    QTimer::singleShot(0, guard_.get(), [this, text] {
        // The text was captured by value and is parsed again on the event loop. Nothing is applied
        // once the client is gone.
        const std::optional<Json::Value> parsed = ParseJsonText(text);
        if (!parsed || !client_) return;
        ConfigContext context{config_, settings_, *client_, *this, addresses_};
        // The context hands this object over as the ConfigHost, through which applying the
        // configuration can create messaging and open the update center.
        ApplyConfig(text, *parsed, context);
        // Searches send the configuration's "Encrypted" value.
        view_.Channels().SetSearchContext(addresses_, config_.config.encrypted, DeviceId());
        // The page commands open the configuration's addresses.
        view_.Commands().Links().appsUrl = config_.config.appsUrl;
        view_.Commands().Links().fanPageUrl = config_.config.fanPageUrl;
        // configured_ is set before AfterFirstConfig, so an OpenWhenConfigured call from there
        // opens at once. Later answers, such as a manual update check, apply again without these
        // first steps.
        if (!configured_) {
            configured_ = true;
            AfterFirstConfig();
        }
    });
}

void ServiceAnswers::AfterFirstConfig() {
    // AutoSignIn returns a request only when it decides to sign in, based on the stored account,
    // the autoLogin preference and the current state.
    if (std::optional<ServiceRequest> request =
            AutoSignIn(addresses_, stored_, view_.Preferences().autoLogin, SignedIn())) {
        // The stored account is the current one from here on.
        current_ = stored_;
        if (request->kind == 0) {
            current_.facebookId.clear();
            current_.facebookName.clear();
        }
        Enqueue(std::move(*request));
    }
    // The link is copied and cleared before it opens, so it opens only once.
    if (!waitingLink_.isEmpty()) {
        const QString link = waitingLink_;
        waitingLink_.clear();
        // The pointer goes to a local that lives through the synchronous call.
        HandleMessage(WM_OPEN_LINK, 0, PointerParam(&link));
    }
}

void ServiceAnswers::CreateMessaging(const std::string& host, int port) {
    // Only one connection is ever made, so later configuration answers keep the existing one.
    if (messaging_) return;
    messaging_ = messagingFactory_(this, host, port);
    // A custom factory may return none, and then messaging stays off.
    if (!messaging_) return;
    // A real connection gets its own session-start step; any other channel gets the command built
    // with the current time.
    if (auto* connection = dynamic_cast<MessagingConnection*>(messaging_.get()))
        SendSessionStart(connection, DeviceId(), SystemName());
    else
        messaging_->Send(
            messaging::BuildSessionStart(DeviceId(), SystemName(), std::time(nullptr)));
    conversations_.SetChannel(messaging_.get());
    // Signed in before the first answer: the new connection learns the user.
    if (user_.SignedIn()) conversations_.SignIn({user_.UserId, user_.Token});
}

void ServiceAnswers::ReportPlaybackState(const std::string& state, const QString& code,
                                         const QString& id) {
    // Nothing is reported without messaging, or for sources with no stream code (links and files).
    if (!messaging_ || code.isEmpty()) return;
    const messaging::PlayingStream stream{id.toStdString(), code.toStdString()};
    const std::time_t now = std::time(nullptr);
    // Both messages share one timestamp. A signed-out state report names user "-1".
    if (state == "CONNECTING" && SignedIn())
        messaging_->Send(messaging::BuildUpdateStream({user_.UserId, user_.Token}, stream, now));
    messaging_->Send(messaging::BuildPlaybackState(DeviceId(), state,
                                                   SignedIn() ? user_.UserId : "-1", stream, now));
}

void ServiceAnswers::ShowUpdateCenter() {
    // Already on the event loop (the configuration is applied there).
    if (updateCenter_) updateCenter_();
}

void ServiceAnswers::CheckForUpdate() {
    // The flag rides on config_, so the handling of the answer knows the check was asked for.
    config_.manualCheck = true;
    Enqueue(RequestConfig(addresses_));
}

// Before the first configuration, a later link replaces the waiting one.
void ServiceAnswers::OpenWhenConfigured(const QString& link) {
    if (link.isEmpty()) return;
    if (configured_) {
        HandleMessage(WM_OPEN_LINK, 0, PointerParam(&link));
        return;
    }
    waitingLink_ = link;
}

// ---- Account ------------------------------------------------------------------------

void ServiceAnswers::SignInWithForm(const char* json) {
    if (!json) return;
    const std::optional<Json::Value> form = ParseJsonText(json);
    if (!form || !form->isObject()) return;
    current_.email = JsonText(*form, "user");
    // Only the hash of the password is kept in current_.
    current_.passwordHash = PasswordHash(QString::fromStdString(JsonText(*form, "pass")));
    // An e-mail sign-in is not a Facebook one, whatever signed in before.
    current_.facebookId.clear();
    current_.facebookName.clear();
    Enqueue(SignInEmail(addresses_, current_.email, current_.passwordHash));
}

void ServiceAnswers::RegisterWithForm(const char* json) {
    if (!json) return;
    const std::optional<Json::Value> form = ParseJsonText(json);
    if (!form || !form->isObject()) return;
    current_.email = JsonText(*form, "email");
    current_.passwordHash = PasswordHash(QString::fromStdString(JsonText(*form, "pass")));
    current_.facebookId.clear();
    current_.facebookName.clear();
    // The "user" name goes only into the request. current_ keeps the e-mail and hash for the
    // sign-in that follows a successful registration.
    Enqueue(Register(addresses_, JsonText(*form, "user"), current_.email, current_.passwordHash));
}

void ServiceAnswers::FacebookSignIn(const std::string& accessToken) {
    // The token is kept, because the profile answer needs it to build the Facebook sign-in.
    if (accessToken.empty()) return;
    facebookToken_ = accessToken;
    Enqueue(ReadFacebookProfile(addresses_, accessToken));
}

void ServiceAnswers::OpenFacebookLogin() {
    OpenUrl(QString::fromStdString(FacebookLoginPage(addresses_)));
}

void ServiceAnswers::OnFacebookProfile(const Json::Value& answer) {
    const FacebookProfileOutcome outcome =
        HandleFacebookProfile(addresses_, answer, current_, facebookToken_);
    // Any outcome other than SignIn or Error does nothing.
    if (outcome.kind == FacebookProfileOutcome::SignIn) {
        Enqueue(outcome.request);
    } else if (outcome.kind == FacebookProfileOutcome::Error) {
        QPointer<QWidget> owner = MessageOwner();
        // The retry box runs only while guard_ lives. Cancel is its default, and OK opens the
        // login page again.
        QTimer::singleShot(0, guard_.get(), [this, owner] {
            if (ShowMessageBox(owner.data(),
                               QStringLiteral("Login failed! Do you want to try again?"),
                               kLoginFail, MbIcon::Error, MbButtons::OkCancel, IDCANCEL) == IDOK)
                OpenFacebookLogin();
        });
    }
}

void ServiceAnswers::OnSignInAnswer(const Json::Value& answer, bool succeeded) {
    if (succeeded)
        SignedIn(answer);
    else
        ShowReason(answer, kLoginFail);
}

void ServiceAnswers::SignedIn(const Json::Value& answer) {
    // 1. The account is remembered (the secret store may run a local loop).
    PersistCredentials(current_, stored_, settings_, secrets_);
    // 2. Loading states.
    conversations_.BeginLoading();
    view_.StartStatus(kStatusLoadingData);
    // 3. The user record.
    ParseUser(user_, answer["User"]);
    if (!user_.SignedIn()) user_.Type = 0;  // a successful answer signs in
    // 4. The account menu.
    view_.State().signedIn = true;
    view_.Menus().SetSignedIn(true);
    // 5. The user's streams.
    Enqueue(GetUserStreams(addresses_, user_.UserId, user_.Token, user_.UserId, "-1"));
    // 6. The messaging login.
    conversations_.SignIn({user_.UserId, user_.Token});
    // 7. The account's block list.
    try {
        // std::stoll throws on an empty, non-numeric or out-of-range id, and any of these selects
        // account -1. The text "123" selects 123.
        view_.Blocks().SelectAccount(std::stoll(user_.UserId));
    } catch (const std::exception&) {
        view_.Blocks().SelectAccount(-1);
    }
    if (accountHook_) accountHook_(true);
    view_.RequestRedraw();
}

// The e-mail and password hash leave both the stored and the current credentials, and My Streams
// is emptied before the account hook is told.
void ServiceAnswers::SignOut() {
    view_.Blocks().ClearAccount();
    conversations_.CloseConversation();
    conversations_.SignOut();  // LOGOUT, empty list, loading state 3
    user_.Reset();
    view_.State().signedIn = false;
    view_.Menus().SetSignedIn(false);
    ForgetEmailCredentials(stored_, settings_, secrets_);
    current_.email.clear();
    current_.passwordHash.clear();
    view_.Records().SetStreams({});  // the account's streams go with it
    if (accountHook_) accountHook_(false);
    view_.RequestRedraw();
}

}  // namespace tvx
