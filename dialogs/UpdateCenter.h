// The update center: offering a newer version, downloading it and handing it
// to the desktop.
//
// The view calls Offer from its configuration handling when the answer names
// a newer version (ConfigHost::ShowUpdateCenter):
//
//     void ShowUpdateCenter() override {
//         UpdateCenter::Offer(configState_.config, this, serviceClient_.get());
//     }
//
// Offer only posts; the dialogs open from the event loop, never inside the
// configuration answer's synchronous send (the service worker would wait for
// as long as the dialog stays open). Then:
//  1. "Update Center" asks; "No" ends here (the service is left alone).
//  2. "Yes": the service client's transfers are paused and "UPDATE SOFTWARE"
//     downloads "UpdateUrl" into the updates folder, verified against the
//     configuration's "UpdateSha256".
//  3. The transfers are resumed whatever happens next. A file that did not
//     match (or had no published digest) gives an error box and is gone.
//  4. A verified file is handed to the desktop's handler for its type (a
//     package goes to the software installer, which shows what it is and asks
//     for authorisation); it is never made executable or run here. When the
//     desktop took it, the program quits through the frame's ordinary close;
//     otherwise the folder is opened and a box says where the file is.
//
// One update center at a time: an offer while one is open is dropped.
// UI thread only.
#pragma once

#include <QString>
#include <functional>

#include "service/ServiceConfig.h"

class QWidget;

namespace tvx {

class ServiceClient;

struct UpdateCenterOptions {
    // Where the file goes; empty: "updates" in the data folder
    // (Documents/QNB/Tarvox/updates), created when missing.
    QString folder;
    // How the program quits after a hand-over; empty: close the owner's
    // window (the frame), queued, so the frame's ordinary close runs.
    std::function<void()> quit;
};

class UpdateCenter {
public:
    // Posts the offer for `config` (copied now). `owner` parents the dialogs
    // and the boxes; when it goes before the event loop comes round the offer
    // is dropped. `client` (may be null) must live as long as `owner`.
    static void Offer(const ServiceConfig& config, QWidget* owner, ServiceClient* client,
                      UpdateCenterOptions options = {});

    // The same, run at once (the event loop's side of Offer). Returns when
    // the update center has closed.
    static void Run(const ServiceConfig& config, QWidget* owner, ServiceClient* client,
                    const UpdateCenterOptions& options);

    // True while an update center is open.
    static bool IsOpen();
};

}  // namespace tvx
