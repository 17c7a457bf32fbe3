// Entry point of every unit-test program: each run gets its own scratch home, so no
// test reads or writes the user's registry file, drive table or data folder.
#include <gtest/gtest.h>

#include "test_env.h"

#include <cstdlib>

#ifdef WD_QT_TEST_MAIN
#include <QApplication>
#endif

int main(int argc, char** argv) {
    wd::test::IsolateProcess();
    ::testing::InitGoogleTest(&argc, argv);
#ifdef WD_QT_TEST_MAIN
    // Test discovery runs the program outside ctest's environment: windows stay offscreen
    // there too.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
#endif
    return RUN_ALL_TESTS();
}
