// The tarvox executable: one QApplication, one CTVXApp.
#include <QApplication>

#include "app/TVXApp.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    int result = 0;
    {
        CTVXApp app(QCoreApplication::arguments());
        if (app.InitInstance()) result = app.Run();
    }
    return result;
}
