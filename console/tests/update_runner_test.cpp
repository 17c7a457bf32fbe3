// How the console tells whether the program of an update copy still runs: from the
// process's stat, read with plain calls, so that a process that ends at any moment,
// also between the open and the read, is one that has ended and never a failure.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <sstream>

#include "test_env.h"
#include "wd/console/update_runner.h"
#include "wd/platform/descriptor.h"

namespace wd::console {
namespace {

using platform::Descriptor;

std::unique_ptr<Descriptor> OpenStat(pid_t pid) {
    return std::make_unique<Descriptor>(
        open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
}

TEST(ProcessStartTime, OfAProcessThatRunsThenEndsThenIsReaped) {
    const pid_t child = fork();
    if (child == 0) {
        pause();
        _exit(0);
    }
    ASSERT_GT(child, 0);
    // Field 22 of its stat as it runs.
    const std::string stat = test::ReadFile("/proc/" + std::to_string(child) + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string start;
    for (int n = 3; n <= 22; ++n)
        fields >> start;

    const auto running = OpenStat(child), openedWhileItRan = OpenStat(child);
    EXPECT_EQ(ProcessStartTime(running->get()), start);

    ASSERT_EQ(kill(child, SIGKILL), 0);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0); // ended, not reaped
    const auto ended = OpenStat(child), openedBeforeTheReap = OpenStat(child);
    EXPECT_EQ(ProcessStartTime(ended->get()), "");

    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    // Reaped after the open: the read itself fails.
    for (const auto* fd : {openedWhileItRan.get(), openedBeforeTheReap.get()}) {
        ASSERT_GE(fd->get(), 0);
        EXPECT_EQ(ProcessStartTime(fd->get()), "");
    }
    EXPECT_EQ(ProcessStartTime(-1), "");
}

} // namespace
} // namespace wd::console
