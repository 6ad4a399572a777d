// Test entry: one QApplication for the whole test binary (offscreen platform),
// every message box answered by a recording hook.
#include <gtest/gtest.h>

#include <QApplication>

#include "support/TestSupport.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    tvx::test::InstallMessageBoxRecorder();
    return RUN_ALL_TESTS();
}
