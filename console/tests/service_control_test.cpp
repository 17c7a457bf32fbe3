// Service commands through MERIDVAL.DLL from the console's program folder, with and
// without the protection service and with a library that lacks its export.
#include <gtest/gtest.h>

#include "probe_folder.h"
#include "rtpd_process.h"

namespace wd::console {
namespace {

using wd::test::ProbeFolder;
using wd::test::ReadLines;
using wd::test::RtpdProcess;

class ServiceControl : public ::testing::Test {
protected:
    wd::test::TempDir scratch;
    std::filesystem::path journal = scratch / "journal";
    std::vector<std::string> Args(const std::filesystem::path& config) const {
        return {"--config", config.string(), "--journal", journal.string()};
    }
};

TEST_F(ServiceControl, EachCommandReachesTheServiceAndTheStateIsAnswered) {
    ProbeFolder folder;
    folder.AddServiceControl();
    RtpdProcess service(Args(folder / "WARDMERE.Cfg"));
    ASSERT_TRUE(service.Ready());
    const auto r = folder.Run({"service-query", "service-off", "service-query", "service-on",
                               "service-query", "service-reload"});
    EXPECT_EQ(r.lines, (std::vector<std::string>{"state=on", "state=off", "state=on"}));
    EXPECT_EQ(ReadLines(journal),
              (std::vector<std::string>{"start reload missing; keeping none", "command 1 answer on",
                                        "command 3 protection off", "command 1 answer off",
                                        "command 2 protection on", "command 1 answer on",
                                        "command 4 reload missing; keeping none"}));
}

// The console saves, then tells the service to re-read: the service's own reader sees
// what the console wrote.
TEST_F(ServiceControl, ReloadTakesUpTheFileTheConsoleWrote) {
    ProbeFolder folder;
    folder.AddServiceControl();
    RtpdProcess service(Args(folder / "WARDMERE.Cfg"));
    ASSERT_TRUE(service.Ready());
    // An all-zero image is valid; loading it fills in the log name and saves at once.
    wd::test::WriteFile(folder / "WARDMERE.Cfg", std::string(2444, '\0'));
    const auto r = folder.Run({"load-config", "service-reload"});
    ASSERT_EQ(r.lines.size(), 1u);
    const std::string log = r.lines[0].substr(r.lines[0].find("log=") + 4);
    EXPECT_EQ(log.substr(log.size() - 9), "\\wdfw.LOG");
    const auto lines = ReadLines(journal);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].rfind("command 4 reload ok ", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(" log=" + log), std::string::npos) << lines[1];
}

TEST_F(ServiceControl, WithoutTheServiceOrTheLibraryNothingHappens) {
    // A library that is there but reaches no service has no answer; without a library
    // (or its export) there is nobody to ask, which reads as off.
    struct Case {
        const char* what;
        const char* library; // "stage", "no_export" or nullptr
        bool service;
        const char* state;
    } cases[] = {
        {"no service", "stage", false, "state=no answer"},
        {"no library", nullptr, true, "state=off"},
        {"library without its export", "no_export", true, "state=off"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(journal);
        ProbeFolder folder;
        if (c.library && std::string_view(c.library) == "stage")
            folder.AddServiceControl();
        else if (c.library)
            folder.Add(wd::test::TestBuildDir() / "variants/no_export/MERIDVAL.DLL",
                       "MERIDVAL.DLL");
        std::optional<RtpdProcess> service;
        if (c.service) {
            service.emplace(Args(folder / "WARDMERE.Cfg"));
            ASSERT_TRUE(service->Ready());
        }
        const auto r = folder.Run({"service-on", "service-query", "service-reload", "names"});
        EXPECT_EQ(r.exitCode, 0);
        ASSERT_GE(r.lines.size(), 1u);
        EXPECT_EQ(r.lines[0], c.state);
        EXPECT_FALSE(std::filesystem::exists(folder.DialogLog())) << "nothing is shown";
        if (c.service) {
            EXPECT_EQ(ReadLines(journal),
                      std::vector<std::string>{"start reload missing; keeping none"});
        }
    }
}

} // namespace
} // namespace wd::console
