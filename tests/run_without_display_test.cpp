// ./run.sh on a machine without a display says what is missing and how to run headless,
// before it installs or builds anything.
#include <gtest/gtest.h>

#include "test_env.h"

namespace {

TEST(RunScript, WithoutADisplayItStopsWithAHint) {
    wd::test::TempDir dir;
    const int code = wd::test::RunProgram(
        {"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
         (wd::test::SourceDir() / "run.sh").string()},
        {.outFile = dir / "out", .errFile = dir / "err", .timeLimitSeconds = 10});
    EXPECT_NE(code, 0);
    const std::string said = wd::test::ReadFile(dir / "err");
    EXPECT_NE(said.find("need a display"), std::string::npos) << said;
    EXPECT_NE(said.find("QT_QPA_PLATFORM=offscreen ./run.sh"), std::string::npos) << said;
    EXPECT_EQ(wd::test::ReadFile(dir / "out"), "");
}

} // namespace
