// The updater's steps without its window, driven by the test variant of the internet
// library (which plays a script) through real window messages, with the notice dialog
// answered by a scripted presenter.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <fstream>

#include "test_env.h"
#include "update_programs.h"
#include "wd/common/message_table.h"
#include "wd/common/update_mark.h"
#include "wd/platform/dialog.h"
#include "wd/platform/drives.h"
#include "wd/platform/timer.h"
#include "wd/platform/window_messages.h"
#include "wd/updater/update_machine.h"

namespace wd::updater {
namespace {

namespace fs = std::filesystem;
namespace pf = wd::platform;
using Lines = std::vector<std::string>;
using test::UpdateVariant;

// Hosts of the sites; the scripted library never connects.
constexpr const char* kHttp1 = "h1.example";
constexpr const char* kHttp2 = "h2.example";
constexpr const char* kFtp1 = "f1.example";
constexpr const char* kFtp2 = "f2.example";

// A field of the library's call log, its \xHH escapes undone.
std::string Field(const std::string& line, const std::string& key) {
    // FieldOf gives the field as logged, in which some bytes appear as backslash, 'x' and two hex
    // digits; this loop turns each such group back into its one byte and copies every other
    // character as it is.
    const std::string quoted = test::FieldOf(line, key);
    std::string out;
    for (size_t i = 0; i < quoted.size(); ++i) {
        // An escape needs all four of its characters, so index i + 3 must exist. A trailing "\x"
        // with fewer than two digits after it is copied unchanged. After the byte is appended, i
        // moves three further and the loop's ++i passes the last digit.
        if (quoted.compare(i, 2, "\\x") == 0 && i + 3 < quoted.size()) {
            out += static_cast<char>(std::stoi(quoted.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += quoted[i];
        }
    }
    return out;
}

// Each test gets its own TempDir. SetUp points the scripted library at this test's script and at
// the shared call log through environment variables, and swaps the notice dialog for a presenter
// that records requests and answers from answers_. TearDown undoes the swap.
class UpdateMachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv(outside::kScriptVariable, script_.c_str(), 1);
        setenv(outside::kScriptLogVariable, Log().c_str(), 1);
        // The dialog answers come from answers_ in order. When the queue is empty, the request's
        // closeResult is returned, as if the dialog had been closed. kTimeout is turned into the
        // request's own timeoutResult, so a test can ask for "no answer within the time" without
        // knowing that value. The previous presenter is kept for TearDown.
        previous_ = pf::SetDialogPresenter([this](const pf::DialogRequest& r) -> uint32_t {
            requests_.push_back(r);
            if (answers_.empty())
                return r.closeResult;
            const uint32_t answer = answers_.front();
            answers_.pop_front();
            return answer == kTimeout ? r.timeoutResult : answer;
        });
        // The number of calls already in the shared log. MyCalls and Script both skip that many,
        // so this test sees only its own calls.
        callsBefore_ = Calls().size();
        // The notice that copy= script lines hand out. Its text is also what the dialog must show.
        test::WriteFile(dir_ / "notice.txt", "A new update is ready.\r\nTake it.");
        // The file an installed program replaces, in the Windows form the machine works with.
        target_ = Windows(dir_ / "WDFWUPD.EXE");
    }
    void TearDown() override {
        // The machine and its window go first. After that the real presenter is restored and the
        // message table is freed, so a table loaded by one test does not leak into the next.
        Drop();
        pf::SetDialogPresenter(previous_);
        common::FreeMessageTable();
    }

    // Only a marker in answers_, never passed through as is: the presenter replaces it with the
    // request's timeoutResult.
    static constexpr uint32_t kTimeout = 0xFFFFFFFF;

    // The library's calls are counted over the whole process (it stays loaded), so the
    // log is one file for every test of the process, in a folder of this process alone:
    // a log left by an earlier process of the same id would throw the count off.
    static const std::string& Log() {
        // A function-local static, so the folder and log path are made once per process and shared
        // by every test in it.
        static const test::TempDir folder;
        static const std::string log = (folder / "calls.log").string();
        return log;
    }
    // Only lines that begin with "GetFileBegin " are counted. rfind at position 0 is a prefix
    // test.
    static Lines Calls() {
        Lines calls;
        for (const std::string& l : test::ReadLines(Log()))
            if (l.rfind("GetFileBegin ", 0) == 0)
                calls.push_back(l);
        return calls;
    }
    // This test's calls.
    Lines MyCalls() const {
        Lines all = Calls();
        // min keeps the start inside the vector when the log has fewer lines than callsBefore_.
        // The cast to long is for iterator arithmetic.
        return Lines(all.begin() + long(std::min(callsBefore_, all.size())), all.end());
    }

    static std::string Windows(const fs::path& p) { return pf::ToWindowsPath(p.string()); }

    // One script line per call of this test; the last one holds for further calls.
    void Script(const Lines& lines) {
        std::string text;
        // The script is read by call number over the whole process, so each earlier call gets a
        // filler line first. For example, with callsBefore_ at 3, this test's first line becomes
        // the fourth.
        for (size_t i = 0; i < callsBefore_; ++i)
            text += "done=2\n";
        for (const std::string& l : lines)
            text += l + "\n";
        test::WriteFile(script_, text);
    }

    void Make(std::vector<std::string> http, std::vector<std::string> ftp,
              const std::string& library =
                  (test::TestBuildDir() / "variants/script/WELKARO.DLL").string()) {
        UpdateSettings s;
        s.HttpSites = std::move(http);
        s.FtpSites = std::move(ftp);
        s.NoticeName = "update.txt";
        s.UpdateProgramName = "update.exe";
        s.TargetFolder = Windows(dir_.path()) + "\\";
        s.TargetPath = target_;
        s.ProgramFolder = s.TargetFolder;
        // The fields run year, month, day of week, day, and so on. That is why the notice calls in
        // the first test log the date "2019-12-24".
        s.LocalDate = {2019, 12, 0, 24, 0, 0, 0, 0};
        // The window procedure forwards only WM_NET_NOTIFY, and only while machine_ exists.
        // Messages that arrive before Make finishes, or after Drop resets the machine, are dropped
        // and answered with 0.
        window_ = pf::RegisterLocalWindow("TUpdateFrm", "Automatic Update",
                                          [this](uint32_t message, uint32_t w, int32_t l) {
                                              if (message == outside::WM_NET_NOTIFY && machine_)
                                                  machine_->TransferMessage(w, l);
                                              return 0;
                                          });
        ASSERT_NE(window_, 0u);
        machine_ = std::make_unique<TUpdateMachine>(std::move(s), window_, library);
        // The starting height for the waiting picture. ALibraryThatCannotStart... expects it to
        // swing from 72 to 74 and back.
        machine_->SetConnectTop(72);
        // Ending is counted here instead of ending the test process. The first test expects
        // exactly one end.
        machine_->EndProgram = [this] { ++ends_; };
    }

    // Ends this machine and its window, so that a table's next case makes its own.
    void Drop() {
        // Resetting the machine first stops the window procedure from forwarding messages before
        // the window itself is unregistered.
        machine_.reset();
        if (window_)
            pf::UnregisterWindow(window_);
        window_ = 0;
    }

    // Handles the library's messages until Done holds or nothing more can come.
    void RunUntil(const std::function<bool()>& done, int ms = 5000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        // Nothing fails here when the deadline passes. The loop only stops, and the test's later
        // expectations report the state that was reached.
        while (!done() && std::chrono::steady_clock::now() < deadline)
            pf::DispatchMessages(10);
    }
    // The update ran to a state where it waits for a timer or a button.
    bool Settled() const {
        const TUpdateMachine& m = *machine_;
        // Ended, or idle with the close timer running. In both states no further library message
        // is awaited.
        return m.Ended() || (m.CurrentPhase() == PHASE_IDLE && m.TimerEnabled(UpdateTimer::Close));
    }
    void Start() {
        machine_->FormActivate();
        RunUntil([this] { return Settled(); });
    }

    std::string Notice() const { return (dir_ / "notice.txt").string(); }
    std::string Program(UpdateVariant v, int64_t time = test::kUpdateBuildTime) {
        // served_ gives each served program its own file, so cases in one table never overwrite a
        // program from an earlier case.
        const fs::path file = dir_ / ("served" + std::to_string(served_++) + ".exe");
        test::WriteFile(file, test::RecorderUpdate(v, time));
        return file.string();
    }

    test::TempDir dir_;
    std::string script_ = (dir_ / "script.txt").string();
    std::string target_;
    size_t callsBefore_ = 0;
    int served_ = 0;
    pf::WindowHandle window_ = 0;
    std::unique_ptr<TUpdateMachine> machine_;
    std::deque<uint32_t> answers_;
    std::vector<pf::DialogRequest> requests_;
    pf::DialogPresenter previous_;
    int ends_ = 0;
};

TEST_F(UpdateMachineTest, NoticeFromTheSecondSiteThenTheProgramFromTheSecondFtpSite) {
    // Signed programs can only be built with the private key, so this test is skipped without it.
    if (test::UpdateSigningKey().empty())
        GTEST_SKIP() << "no private update key in this build";
    const std::string program = Program(UpdateVariant::Signed);
    // Script: the first HTTP site fails (done=5), the second serves the notice with a server date,
    // and the next call serves the program. The expectations show that the program comes from the
    // FTP site at the same index as the HTTP site that answered, which is index 1, kFtp2.
    Script({"done=5", "date=2020-3-7 copy=" + Notice() + " done=0", "copy=" + program + " done=0"});
    Make({std::string(kHttp1) + "/up/", std::string(kHttp2) + "/up/"},
         {std::string(kFtp1) + "/pub/", std::string(kFtp2) + "/pub/"});
    answers_ = {pf::DIALOG_OK};
    Start();

    const Lines calls = MyCalls();
    ASSERT_EQ(calls.size(), 3u) << testing::PrintToString(calls);
    // Both notice calls are dated with the settings' LocalDate ("dated" 0). The program call is
    // undated: date "none", dated -1.
    const struct {
        const char* host;
        const char* path;
        const char* local;
        const char* date;
        const char* dated;
    } expected[] = {
        {kHttp1, "up/update.txt", "update.txt", "2019-12-24", "0"},
        {kHttp2, "up/update.txt", "update.txt", "2019-12-24", "0"},
        {kFtp2, "pub/update.exe", "update.exe", "none", "-1"},
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(Field(calls[i], "host"), expected[i].host) << calls[i];
        EXPECT_EQ(Field(calls[i], "path"), expected[i].path) << calls[i];
        EXPECT_EQ(Field(calls[i], "local"), Windows(dir_ / expected[i].local)) << calls[i];
        EXPECT_EQ(Field(calls[i], "date"), expected[i].date) << calls[i];
        EXPECT_EQ(Field(calls[i], "dated"), expected[i].dated) << calls[i];
        EXPECT_EQ(Field(calls[i], "window"), std::to_string(window_)) << calls[i];
    }
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].text, "A new update is ready.\r\nTake it.");
    EXPECT_EQ(requests_[0].kind, pf::DIALOG_INFORMATION);
    EXPECT_EQ(requests_[0].buttons, pf::DIALOG_OK | pf::DIALOG_CANCEL);
    // The one OK answer in answers_ is used up by this single request.
    EXPECT_EQ(requests_[0].timeoutMs, pf::ScaledMs(20000));
    EXPECT_EQ(requests_[0].timeoutResult, pf::DIALOG_OK);

    // Installed: the signed bytes, runnable; the download is gone.
    EXPECT_TRUE(machine_->Ended());
    EXPECT_EQ(ends_, 1);
    EXPECT_EQ(machine_->Status(), "Finished.");
    // Installed means the target now holds exactly the served bytes, and all three execute bits
    // are set (0111).
    EXPECT_EQ(test::ReadFile(dir_ / "WDFWUPD.EXE"), test::ReadFile(program));
    struct stat st {};
    ASSERT_EQ(stat((dir_ / "WDFWUPD.EXE").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0111, 0111u);
    EXPECT_FALSE(fs::exists(dir_ / "update.exe"));
    // RemoteFile and LocalFile still name the program's last fetch after the download itself has
    // been removed.
    EXPECT_EQ(machine_->RemoteFile(), "ftp://" + std::string(kFtp2) + "/pub/update.exe");
    EXPECT_EQ(machine_->LocalFile(), Windows(dir_ / "update.exe"));
}

TEST_F(UpdateMachineTest, WithOneFtpSiteNothingIsFetchedAndTheUpdaterEndsLater) {
    // The notice comes from the second HTTP site, index 1. With one FTP site, no program call
    // follows. The third script line is never reached, and the machine idles until its close timer
    // ends it.
    Script({"done=5", "copy=" + Notice() + " done=0", "done=0"});
    Make({std::string(kHttp1) + "/", std::string(kHttp2) + "/"}, {std::string(kFtp1) + "/"});
    answers_ = {pf::DIALOG_OK};
    Start();
    EXPECT_EQ(MyCalls().size(), 2u);
    EXPECT_FALSE(machine_->Ended());
    EXPECT_EQ(machine_->CurrentPhase(), PHASE_IDLE);
    EXPECT_EQ(machine_->Status(), "Get update file");
    EXPECT_TRUE(machine_->TimerEnabled(UpdateTimer::Close));
    EXPECT_TRUE(machine_->CancelEnabled());
    machine_->TmrCloseTimer();
    EXPECT_TRUE(machine_->Ended());
}

TEST_F(UpdateMachineTest, WithoutANoticeTheProgramComesFromTheFirstFtpSite) {
    if (test::UpdateSigningKey().empty())
        GTEST_SKIP() << "no private update key in this build";
    const std::string program = Program(UpdateVariant::Signed);
    // Both HTTP calls give done=3, so no notice is shown. The program still comes, from the first
    // FTP site, and no dialog request is made.
    Script({"done=3", "done=3", "copy=" + program + " done=0"});
    Make({std::string(kHttp1) + "/", std::string(kHttp2) + "/"},
         {std::string(kFtp1) + "/", std::string(kFtp2) + "/"});
    Start();
    const Lines calls = MyCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(Field(calls[2], "host"), kFtp1);
    EXPECT_TRUE(requests_.empty());
    EXPECT_EQ(test::ReadFile(dir_ / "WDFWUPD.EXE"), test::ReadFile(program));
    EXPECT_TRUE(machine_->Ended());
}

TEST_F(UpdateMachineTest, NoNeedShowsTheServerDateWhenAllOfItCame) {
    // Two cases: done=1 with a server date, and done=1 without one. Only the first adds the date
    // to "No need."; neither ends the machine or makes a second call.
    for (const auto& [line, status] : {std::pair{std::string("date=2020-3-7 done=1"),
                                                 std::string("No need. Server File: 2020-3-7")},
                                       std::pair{std::string("done=1"), std::string("No need.")}}) {
        // Each table case counts from its own start, makes its own machine and drops it at the
        // end.
        callsBefore_ = Calls().size();
        Script({line});
        Make({std::string(kHttp1) + "/"}, {std::string(kFtp1) + "/"});
        Start();
        EXPECT_EQ(machine_->Status(), status);
        EXPECT_TRUE(machine_->TimerEnabled(UpdateTimer::Close));
        EXPECT_EQ(machine_->CurrentPhase(), PHASE_IDLE);
        EXPECT_FALSE(machine_->Ended());
        EXPECT_EQ(MyCalls().size(), 1u);
        Drop();
    }
}

TEST_F(UpdateMachineTest, TheNoticeAnswers) {
    if (test::UpdateSigningKey().empty())
        GTEST_SKIP() << "no private update key in this build";
    const std::string program = Program(UpdateVariant::Signed);
    // kTimeout becomes the dialog's timeoutResult, which in the first test is DIALOG_OK, so the
    // program is fetched. Cancel and a plain 0 both stop after the notice call, and the machine
    // ends.
    const struct {
        const char* what;
        uint32_t answer;
        bool fetched;
        const char* status;
    } cases[] = {
        {"no answer within the time", kTimeout, true, "Finished."},
        {"Cancel", pf::DIALOG_CANCEL, false, "Canceled."},
        {"closed", 0, false, "Canceled."},
    };
    for (const auto& c : cases) {
        // Removing the target makes the fs::exists check show this case's fetch and not an earlier
        // case's.
        fs::remove(dir_ / "WDFWUPD.EXE");
        callsBefore_ = Calls().size();
        Script({"copy=" + Notice() + " done=0", "copy=" + program + " done=0"});
        Make({std::string(kHttp1) + "/"}, {std::string(kFtp1) + "/"});
        answers_ = {c.answer};
        Start();
        EXPECT_TRUE(machine_->Ended()) << c.what;
        EXPECT_EQ(machine_->Status(), c.status) << c.what;
        EXPECT_EQ(MyCalls().size(), c.fetched ? 2u : 1u) << c.what;
        EXPECT_EQ(fs::exists(dir_ / "WDFWUPD.EXE"), c.fetched) << c.what;
        Drop();
    }
}

TEST_F(UpdateMachineTest, OtherResultsOfTheNotice) {
    // done=2 and done=9 report a failure and leave the machine idle with the close timer running.
    // done=6 aborts and ends it. All three stop after the single notice call.
    const struct {
        const char* line;
        const char* status;
        bool ended;
    } cases[] = {
        {"done=2", "Failed !", false},
        {"done=9", "Failed !", false},
        {"done=6", "Abort.", true},
    };
    for (const auto& c : cases) {
        callsBefore_ = Calls().size();
        Script({c.line});
        Make({std::string(kHttp1) + "/"}, {std::string(kFtp1) + "/"});
        Start();
        EXPECT_EQ(machine_->Status(), c.status) << c.line;
        EXPECT_EQ(machine_->Ended(), c.ended) << c.line;
        EXPECT_EQ(machine_->CurrentPhase(), PHASE_IDLE) << c.line;
        EXPECT_TRUE(machine_->TimerEnabled(UpdateTimer::Close)) << c.line;
        EXPECT_TRUE(machine_->CancelEnabled()) << c.line;
        EXPECT_EQ(MyCalls().size(), 1u) << c.line;
        Drop();
    }
}

TEST_F(UpdateMachineTest, ALibraryThatCannotStartLeavesThePictureMovingAndNoTimer) {
    // The scripted library told to fail, and a library file that does not exist, both lead to the
    // same status. The connect picture keeps moving and no close timer starts.
    for (const std::string& library :
         {(test::TestBuildDir() / "variants/script/WELKARO.DLL").string(),
          (dir_ / "NOSUCH.DLL").string()}) {
        callsBefore_ = Calls().size();
        Script({"fail"});
        Make({std::string(kHttp1) + "/"}, {std::string(kFtp1) + "/"}, library);
        machine_->FormActivate();
        EXPECT_EQ(machine_->Status(), "Failed (DLL) !") << library;
        EXPECT_TRUE(machine_->ConnectVisible()) << library;
        EXPECT_TRUE(machine_->TimerEnabled(UpdateTimer::Connect)) << library;
        EXPECT_FALSE(machine_->TimerEnabled(UpdateTimer::Close)) << library;
        EXPECT_TRUE(machine_->CancelEnabled()) << library;
        // The picture swings 2 pixels while it waits.
        machine_->TmrConnectTimer();
        EXPECT_EQ(machine_->ConnectTop(), 74);
        machine_->TmrConnectTimer();
        EXPECT_EQ(machine_->ConnectTop(), 72);
        machine_->BtnCancelClick();
        EXPECT_EQ(machine_->Status(), "Disconnecting...");
        EXPECT_TRUE(machine_->Ended());
        Drop();
    }
}

TEST_F(UpdateMachineTest, AProgramPhaseAtAnIndexPastTheFtpListEndsTheFailOver) {
    // h1 gives done=3 and h2 serves the notice, so SiteIndex is 1. There is no FTP site at index
    // 1, so no program is fetched and the machine idles.
    Script({"done=3", "copy=" + Notice() + " done=0"});
    Make({std::string(kHttp1) + "/", std::string(kHttp2) + "/"}, {std::string(kFtp1) + "/"});
    answers_ = {pf::DIALOG_OK};
    Start();
    EXPECT_EQ(MyCalls().size(), 2u);
    EXPECT_EQ(machine_->SiteIndex(), 1);
    EXPECT_EQ(machine_->CurrentPhase(), PHASE_IDLE);
    EXPECT_EQ(machine_->Status(), "Get update file");
    EXPECT_TRUE(machine_->TimerEnabled(UpdateTimer::Close));
    EXPECT_TRUE(machine_->CancelEnabled());
    EXPECT_FALSE(machine_->Ended());
}

TEST_F(UpdateMachineTest, FailingSitesCycleUntilCancel) {
    // The single line holds for every call, so every site fails. The log shows h1, then h2, then
    // f1, and after that h2 and f1 alternating. Only the first seven hosts are compared, because
    // more calls may have been logged before RunUntil saw the count.
    Script({"done=5"});
    Make({std::string(kHttp1) + "/", std::string(kHttp2) + "/"},
         {std::string(kFtp1) + "/", std::string(kFtp2) + "/"});
    machine_->FormActivate();
    RunUntil([this] { return MyCalls().size() >= 7; });
    Lines hosts;
    for (const std::string& call : MyCalls())
        hosts.push_back(Field(call, "host"));
    hosts.resize(7);
    EXPECT_EQ(hosts, (Lines{kHttp1, kHttp2, kFtp1, kHttp2, kFtp1, kHttp2, kFtp1}));
    EXPECT_FALSE(machine_->Ended());
    machine_->BtnCancelClick();
    EXPECT_EQ(machine_->Status(), "Disconnecting...");
    EXPECT_TRUE(machine_->Ended());
}

TEST_F(UpdateMachineTest, ProgressAndTheWaitingPicture) {
    // wait= names a file that never appears, so the call stays open after reporting 37 percent.
    // This lets the test see the progress state: the picture is hidden and the connect timer is
    // stopped.
    Script({"progress=37 wait=" + (dir_ / "never").string()});
    Make({std::string(kHttp1) + "/"}, {std::string(kFtp1) + "/"});
    machine_->FormActivate();
    EXPECT_EQ(machine_->Status(), "Connecting...");
    EXPECT_TRUE(machine_->ConnectVisible());
    RunUntil([this] { return machine_->Progress() == 37; });
    EXPECT_EQ(machine_->Progress(), 37);
    EXPECT_EQ(machine_->Status(), "Retrieve: 37%");
    EXPECT_FALSE(machine_->ConnectVisible());
    EXPECT_FALSE(machine_->TimerEnabled(UpdateTimer::Connect));
    EXPECT_EQ(machine_->RemoteFile(), "http://" + std::string(kHttp1) + "/update.txt");
}

TEST_F(UpdateMachineTest, TheRemotePathIsCutAt255Characters) {
    Script({"done=2"});
    // The folder makes the remote path "d" repeated 300 times, then "/update.txt". The logged path
    // is cut to its first 255 characters, all of them 'd'.
    const std::string folder(300, 'd');
    Make({std::string(kHttp1) + "/" + folder + "/"}, {std::string(kFtp1) + "/"});
    Start();
    const Lines calls = MyCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(Field(calls[0], "host"), kHttp1);
    EXPECT_EQ(Field(calls[0], "path"), std::string(255, 'd'));
}

TEST_F(UpdateMachineTest, NoSiteListStopsAtOnce) {
    // With an empty HTTP list, FormActivate stops with a status at once. No call is made and no
    // close timer is started.
    Script({"done=0"});
    Make({}, {std::string(kFtp1) + "/"});
    machine_->FormActivate();
    EXPECT_EQ(machine_->Status(), "No site list !");
    EXPECT_FALSE(machine_->Ended());
    EXPECT_FALSE(machine_->TimerEnabled(UpdateTimer::Close));
    EXPECT_TRUE(MyCalls().empty());
}

TEST_F(UpdateMachineTest, AProgramThatDoesNotVerifyIsDeletedAndTheTargetStays) {
    if (test::UpdateSigningKey().empty())
        GTEST_SKIP() << "no private update key in this build";
    // The existing target carries build time + 10. Each case serves a program that fails
    // verification, or a correctly signed one built earlier (build time), which is refused as
    // older.
    test::WriteProgram(dir_ / "WDFWUPD.EXE",
                       test::RecorderUpdate(UpdateVariant::Signed, test::kUpdateBuildTime + 10));
    const std::string before = test::ReadFile(dir_ / "WDFWUPD.EXE");
    const struct {
        const char* what;
        UpdateVariant variant;
        int64_t time;
        const char* status;
    } cases[] = {
        {"unsigned", UpdateVariant::Unsigned, test::kUpdateBuildTime, "Not verified !"},
        {"tampered", UpdateVariant::Tampered, test::kUpdateBuildTime + 20, "Not verified !"},
        {"another key", UpdateVariant::ForeignKey, test::kUpdateBuildTime + 20, "Not verified !"},
        {"an older build", UpdateVariant::Signed, test::kUpdateBuildTime, "Older build !"},
    };
    for (const auto& c : cases) {
        callsBefore_ = Calls().size();
        // No notice: the program comes unasked.
        Script({"done=3", "copy=" + Program(c.variant, c.time) + " done=0"});
        Make({std::string(kHttp1) + "/"}, {std::string(kFtp1) + "/"});
        Start();
        EXPECT_EQ(machine_->Status(), c.status) << c.what;
        EXPECT_FALSE(machine_->Ended()) << c.what;
        EXPECT_EQ(machine_->CurrentPhase(), PHASE_IDLE) << c.what;
        EXPECT_TRUE(machine_->TimerEnabled(UpdateTimer::Close)) << c.what;
        EXPECT_TRUE(machine_->CancelEnabled()) << c.what;
        // The refused download is deleted, and the target keeps the bytes it had before.
        EXPECT_FALSE(fs::exists(dir_ / "update.exe")) << c.what;
        EXPECT_EQ(test::ReadFile(dir_ / "WDFWUPD.EXE"), before) << c.what;
        Drop();
    }
}

// A mark that cannot be trusted refuses a correctly signed program with a status of its
// own, in the shipped message table's words.
TEST_F(UpdateMachineTest, ADamagedMarkHasAStatusOfItsOwn) {
    if (test::UpdateSigningKey().empty())
        GTEST_SKIP() << "no private update key in this build";
    // The status text is checked in the shipped message table's words, so that table is loaded
    // here. TearDown frees it.
    common::MessageTable =
        common::ParseMessageTable(test::ReadFile(test::SourceDir() / "data" / "wdftp.MSG"));
    const fs::path mark = dir_ / common::kUpdateMarkFile;
    const std::string good = common::FormatUpdateMarks({{"WDFWUPD.EXE", test::kUpdateBuildTime}});
    test::TempDir elsewhere;
    const struct {
        const char* what;
        std::string text;
        fs::perms mode;
        bool link;
    } cases[] = {
        {"a bad check line", "WDFWUPD.EXE=1\nsum=00\n", fs::perms(0644), false},
        {"group write", good, fs::perms(0664), false},
        {"a link", good, fs::perms(0644), true},
    };
    for (const auto& c : cases) {
        callsBefore_ = Calls().size();
        // Removing the mark clears the previous case's file or link. For a link, fs::remove
        // deletes the link and not the file it points to.
        fs::remove(mark);
        const fs::path file = c.link ? elsewhere / "mark" : mark;
        test::WriteFile(file, c.text);
        // The mode is set after writing, so the case gets exactly this mode whatever the process
        // umask.
        fs::permissions(file, c.mode);
        if (c.link)
            fs::create_symlink(file, mark);
        Script({"done=3",
                "copy=" + Program(UpdateVariant::Signed, test::kUpdateBuildTime + 10) + " done=0"});
        Make({std::string(kHttp1) + "/"}, {std::string(kFtp1) + "/"});
        Start();
        EXPECT_EQ(machine_->Status(), "Update mark (WDUPDATE.MRK) damaged !") << c.what;
        EXPECT_EQ(machine_->CurrentPhase(), PHASE_IDLE) << c.what;
        // No target was ever written in this test, so its absence shows the signed program was not
        // installed. The mark itself is left unchanged.
        EXPECT_FALSE(fs::exists(dir_ / "WDFWUPD.EXE")) << c.what;
        EXPECT_EQ(test::ReadFile(file), c.text) << c.what;
        Drop();
    }
}

} // namespace
} // namespace wd::updater
