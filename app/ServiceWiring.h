// ServiceWiring: connects the service and messaging side (ServiceAnswers) to
// the program at start: the frame's hand-offs (service links wait for the
// configuration, "qnb://" tokens sign in with Facebook), the view's account
// commands and the account dialogs (sign-in, register, About, the account's
// About with "Sign Out"), and the stream commands (StreamCommands). Creating it starts the service
// client, whose first request is the configuration; a "qnb://" start link of the frame then signs
// in with Facebook (set the start link before creating this).
//
// UI thread only. Create after the frame and destroy before it; the
// settings store must outlive it.
#pragma once

#include <memory>

#include "platform/SecretStore.h"

class CMainFrame;

namespace tvx {

class ServiceAnswers;
class SettingsStore;
class StreamCommands;
struct ServiceAddresses;

class ServiceWiring {
public:
    // `secrets` may be null: the desktop's secret store is opened.
    ServiceWiring(CMainFrame& frame, SettingsStore& settings,
                  std::unique_ptr<SecretStore> secrets = nullptr);
    ~ServiceWiring();
    ServiceWiring(const ServiceWiring&) = delete;
    ServiceWiring& operator=(const ServiceWiring&) = delete;

    ServiceAnswers& Answers() { return *answers_; }

    // The view's account and dialog commands (22774 .. 22819).
    void RunCommand(int command);

private:
    CMainFrame& frame_;
    std::unique_ptr<SecretStore> secrets_;
    std::unique_ptr<ServiceAnswers> answers_;
    std::unique_ptr<StreamCommands> streams_;  // the stream commands and dialogs
};

}  // namespace tvx
