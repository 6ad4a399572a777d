// The tarvox executable: one QApplication, one CTVXApp.
#include <QApplication>

#include "app/TVXApp.h"
#include "platform/TerminationSignals.h"

int main(int argc, char** argv) {
    // Before anything else: SIGINT and SIGTERM during start-up end the
    // program orderly instead of taking the default action.
    tvx::TerminationSignals::InstallHandlers();
    QApplication application(argc, argv);
    int result = 0;
    {
        CTVXApp app(QCoreApplication::arguments());
        result = app.InitInstance() ? app.Run() : app.StartResult();
    }
    return result;
}
