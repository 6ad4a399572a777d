// Messaging frames as the client receives them, through the conversation
// model: a signed-in user, the messenger open on a partner, then every part
// of the input (split at "\n--\n" lines) as one received command.
#include <QString>
#include <ctime>

#include "fuzz/FuzzInput.h"
#include "messaging/Conversations.h"

using namespace tvx;

namespace {

// Measures messages as the panel would, so the bookkeeping of measured
// messages runs too.
class Listener : public ConversationListener {
public:
    void MeasureMessage(Message& message) override {
        message.height = 20;
        message.measured = true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(fuzz::AsText(data, size));
    Listener listener;
    ConversationModel model;
    model.SetListener(&listener);
    model.SetClock([] { return std::time_t{1767225600}; });
    model.SignIn({"7", "token"});
    model.OnMessagingEvent(0, R"({"Command":"LOGIN","Result":1})");
    model.SetMessengerVisible(true);

    int n = 0;
    for (std::string_view part : fuzz::SplitParts(text)) {
        model.OnMessagingEvent(0, std::string(part).c_str());
        if (++n == 2) model.OpenConversation(8, QStringLiteral("partner"));
        if (n == 3) (void)model.SendChatMessage("hello");
    }
    for (const conversation& c : model.Conversations()) (void)model.FindConversation(c.partnerId);
    (void)model.PendingCount();
    model.CloseConversation();
    model.OnMessagingEvent(1, nullptr);
    model.SignOut();
    return 0;
}
