// The three programs as a user meets them: on a real X server, with no dialog or window
// script, each shows a box through its own controls; the test finds the box as a window
// of its own, answers it with a click or a key, and looks on disk for the answer's effect.
// The windows are found by their exact titles, which are the programs' own.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "local_servers.h"
#include "product_copy.h"
#include "real_display.h"
#include "rtpd_process.h"
#include "update_programs.h"
#include "wd/console/config_file.h"
#include "wdfw_folder.h"

namespace wd::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// True once Done is, waited for: the program acts on the answer after its box is gone.
bool WaitUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDisplayWaitMs);
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

class RealDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!RealDisplayToolsInstalled())
            WD_SKIP_FOR_MISSING_TOOL()
                << "Xvfb (xvfb), xdotool or xprop (x11-utils) is not installed";
        display_ = std::make_unique<RealDisplay>();
        ASSERT_TRUE(display_->Ready()) << display_->Problem();
    }

    // The window of the program with this title, or a failure that names the ones shown.
    XWindow Window(const DisplayProgram& program, const std::string& title,
                   Title how = Title::Whole, Kind kind = Kind::Any) {
        const XWindow w = display_->WaitForWindow(program.Pid(), title, how, kind);
        EXPECT_NE(w, 0u) << "no window \"" << title << "\"; shown: "
                         << testing::PrintToString(display_->Titles(program.Pid()));
        return w;
    }

    std::unique_ptr<RealDisplay> display_;
};

// The monitor's Delete asks before it empties the report; Enter takes the default answer.
TEST_F(RealDisplayTest, PelroamDeletesTheReportWhenTheUserSaysYes) {
    ProductCopy folder;
    const std::string header = "Date;Protocol;File;Virus\r\n";
    folder.Write("wdfw.rep", header + "=====\r\n1999-03-07;FTP;a.class;Bar\r\n");
    DisplayProgram monitor(*display_, {(folder / "Pelroam.exe").string()});
    EXPECT_EQ(monitor.HooksGiven(), Lines{});
    const XWindow main = Window(monitor, "Orvel Protect Gateway 1.5");
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(display_->Click(main, 290, 18)); // Report
    // The report's name and file, the file in the Windows form of the path (drive Z: is /).
    std::string file = "Z:" + (folder / "wdfw.rep").string();
    std::replace(file.begin(), file.end(), '/', '\\');
    const XWindow report = Window(monitor, "OVP Gateway (" + file + ")");
    ASSERT_NE(report, 0u);
    ASSERT_TRUE(display_->Click(report, 296, 15)); // Delete
    const XWindow box = Window(monitor, "Confirm");
    ASSERT_NE(box, 0u);
    ASSERT_TRUE(display_->Key(box, "Return"));
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(folder / "wdfw.rep") == header; }))
        << ReadFile(folder / "wdfw.rep");
    EXPECT_TRUE(display_->WaitUntilGone(monitor.Pid(), box));
}

// The console's Apply asks before it writes the settings.
TEST_F(RealDisplayTest, WdfwWritesItsSettingsWhenTheUserSaysYes) {
    WdfwFolder folder;
    ASSERT_FALSE(fs::exists(folder / "WARDMERE.Cfg"));
    // The service answers, as in a real installation: the window opens without a warning.
    RtpdProcess service({"--config", (folder / "WARDMERE.Cfg").string()});
    ASSERT_TRUE(service.Ready());
    DisplayProgram console(*display_, {(folder / "wdfw.exe").string(), "/ONLINE"},
                           {{"WD_FAKE_TESSARON", (folder / "engine.txt").string()}});
    EXPECT_EQ(console.HooksGiven(), Lines{});
    const XWindow online = Window(console, "Real-time Protection");
    ASSERT_NE(online, 0u);
    ASSERT_TRUE(display_->Click(online, 234, 331)); // Apply
    const XWindow box = Window(console, "Confirmation");
    ASSERT_NE(box, 0u);
    ASSERT_TRUE(display_->Key(box, "Return"));
    ASSERT_TRUE(display_->WaitUntilGone(console.Pid(), box));
    console::TConfigRecord saved{};
    EXPECT_TRUE(WaitUntil(
        [&] { return console::ReadConfigFile((folder / "WARDMERE.Cfg").string(), saved); }));
}

// The updater's notice, answered with OK before its time-out, brings the program.
TEST_F(RealDisplayTest, WdftpInstallsTheProgramWhenTheUserSaysOk) {
    if (UpdateSigningKey().empty())
        GTEST_SKIP() << "this build has no private update key to sign test programs";
    TempDir notices, programs;
    WriteFile(notices / "update.txt", "Version 2 of the tables is ready.");
    const std::string program = RecorderUpdate(UpdateVariant::Signed);
    WriteFile(programs / "update.exe", program);
    LocalServer http(ServerKind::Http, notices.path());
    LocalServer ftp(ServerKind::Ftp, programs.path());
    ProductCopy folder;
    folder.Write("GLOBAL.INI",
                 "[WDFTP]\r\nUpdateHttp1=" + http.HostPort() + "/\r\nUpdateFtp1=" + ftp.HostPort() +
                     "/\r\nUpdateHttpFile=update.txt\r\nUpdateFtpFile=update.exe\r\n");
    DisplayProgram updater(*display_, {(folder / "wdftp.exe").string(), "WDFWUPD.EXE"});
    EXPECT_EQ(updater.HooksGiven(), Lines{});
    // The main window has the same title.
    const XWindow notice = Window(updater, "Automatic Update", Title::Whole, Kind::Dialog);
    ASSERT_NE(notice, 0u);
    const auto answered = std::chrono::steady_clock::now();
    ASSERT_TRUE(display_->Key(notice, "Return"));
    EXPECT_EQ(updater.WaitForExit(), std::optional<int>(0));
    // Well before the notice's own answer after 20 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - answered, std::chrono::seconds(15));
    EXPECT_TRUE(ReadFile(folder / "WDFWUPD.EXE") == program) << "not the program served";
}

} // namespace
} // namespace wd::test
