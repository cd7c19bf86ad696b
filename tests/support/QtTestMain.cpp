// main() of the Qt test programs. gtest_discover_tests runs the program at
// build time without the test environment, so the offscreen platform is set
// here when nothing else was chosen.
#include <QApplication>

#include <cstdlib>

#include <gtest/gtest.h>

#include "vcl/Forms.h"
#include "vcl/Thread.h"

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication App(argc, argv);
    vcl::SetMainThread();
    vcl::Application->Initialize();
    const int Result = RUN_ALL_TESTS();
    vcl::Application->DestroyForms();
    return Result;
}
