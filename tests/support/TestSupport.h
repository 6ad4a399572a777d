// Helpers shared by every test binary. Test-thread (the QApplication thread)
// only unless said otherwise.
#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/MessageBox.h"

namespace tvx::test {

// Every box shown since the last ClearMessageBoxes(), oldest first.
struct RecordedBox {
    QString text;
    QString title;
    MbIcon icon;
};
void InstallMessageBoxRecorder();
std::vector<RecordedBox> RecordedMessageBoxes();
void ClearMessageBoxes();
// The answer the recorder gives to OK/Cancel boxes (default IDOK).
void SetMessageBoxAnswer(MbResult answer);

// Waits for `condition` with a deadline, processing Qt events and pending
// synchronous sends meanwhile. Returns the condition's last value.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A fresh temporary folder, removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A TCP port on 127.0.0.1 that nothing listens on right now.
int FreeTcpPort();

}  // namespace tvx::test
