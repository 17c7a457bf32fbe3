// wdfw.exe's Internet and Update pages, run from a product folder of its own: the updater
// it starts (a stand-in that records its arguments), where it looks for the update
// program, and that only a verified update program runs, after which the console ends
// at once without releasing the engine.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "local_servers.h"
#include "update_programs.h"
#include "wd/common/registry_values.h"
#include "wd/common/update_mark.h"
#include "wd/console/config_file.h"
#include "wd/console/config_record.h"
#include "wd/platform/drives.h"
#include "wd/platform/folder_lock.h"
#include "wdfw_folder.h"

namespace wd::console {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using test::UpdateVariant;

const Lines kOpenOptions = {"wait TMainForm", "key Alt+T", "wait TfrmTools"};
const Lines kCloseAll = {"key Escape", "wait TMainForm", "key Alt+X"};

Lines Then(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bool Has(const Lines& lines, const std::string& prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

class UpdatePagesProgram : public ::testing::Test {
protected:
    void SetUp() override {
        if (test::UpdateSigningKey().empty())
            GTEST_SKIP() << "this build has no private update key to sign test programs";
        setenv("WD_REGISTRY", (tree_ / "registry.txt").c_str(), 1);
        // A GLOBAL.INI without [Files]: the file names are the keys themselves.
        test::WriteFile(folder_ / "GLOBAL.INI", "[Interface]\nShowBitmaps=ON\n");
        TConfigRecord settings = FreshConfig();
        ASSERT_TRUE(WriteConfigFile((folder_ / "WARDMERE.Cfg").string(), settings));
        Drives("");
    }
    void TearDown() override { unsetenv("WD_REGISTRY"); }

    void Drives(const std::string& more) {
        test::WriteFile(tree_ / "drives.ini", "[Z:]\nFolder=/\nType=fixed\n[C:]\nFolder=" +
                                                  (tree_ / "C").string() + "\nType=fixed\n" + more);
        fs::create_directories(tree_ / "C");
    }

    test::WdfwFolder::Result Run(const Lines& steps, const Lines& answers = {}) {
        return folder_.Run({"/NOAVI"}, steps, answers,
                           {{"WD_DRIVES", (tree_ / "drives.ini").string()},
                            {"WD_REGISTRY", (tree_ / "registry.txt").string()},
                            {"WD_RECORD_ARGS", record_.string()},
                            {"WD_RECORD_PLACE", "1"}});
    }

    // The recorded starts of programs named Name: "exe=FILE cwd=FOLDER args=ARGS" each.
    Lines Starts(const std::string& name) const {
        Lines starts;
        for (const std::string& l : test::ReadLines(record_))
            if (l.find("/" + name + " cwd=") != std::string::npos)
                starts.push_back(l);
        return starts;
    }
    // The update program's start, once it (started as the console ended) has recorded it.
    std::string ProgramStart(bool expected = true) const {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(expected ? 10 : 0);
        do {
            const Lines starts = Starts("WDFWUPD.EXE");
            if (!starts.empty())
                return starts.front();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < deadline);
        return {};
    }

    void StandInUpdater(const fs::path& folder) {
        test::WriteProgram(folder / "WDFTP.EXE",
                           test::ReadFile(test::TestBuildDir() / "record_args"));
    }

    // The console ended at once: exit code 0, the options window was the last shown, and
    // neither the engine's release nor the library's detach at a normal end came.
    static void EndedAtOnce(const test::WdfwFolder::Result& r, const std::string& what) {
        EXPECT_EQ(r.exitCode, 0) << what;
        EXPECT_EQ(test::Shown(r.windows), (Lines{"TMainForm", "TfrmTools"})) << what;
        EXPECT_TRUE(Has(r.engine, "scan function=0 ")) << what;
        EXPECT_FALSE(Has(r.engine, "scan function=1 ")) << what;
        EXPECT_FALSE(Has(r.engine, "detach")) << what;
    }
    // The console stayed: the main window came back and its Exit ended the program.
    static void Stayed(const test::WdfwFolder::Result& r, const std::string& what) {
        EXPECT_EQ(r.exitCode, 0) << what;
        EXPECT_EQ(test::Shown(r.windows), (Lines{"TMainForm", "TfrmTools", "TMainForm"})) << what;
        EXPECT_TRUE(Has(r.engine, "detach")) << what;
    }

    // The private folders of update programs in the product folder and the runtime folder.
    std::vector<fs::path> Copies() const {
        std::vector<fs::path> found;
        for (const fs::path& place :
             {folder_.path(), fs::path(std::getenv("XDG_RUNTIME_DIR")) / "wardmere"}) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(place, ec))
                if (e.path().filename().string().rfind(".wdfw-update-", 0) == 0)
                    found.push_back(e.path());
        }
        return found;
    }
    std::string Box(const std::string& file, const std::string& text) const {
        return "error\tError\t" + file + " - " + text + "\t4";
    }

    test::WdfwFolder folder_;
    test::TempDir tree_;
    fs::path record_ = tree_ / "starts.txt";
};

TEST_F(UpdatePagesProgram, DownloadStartsTheUpdaterAndRunsTheProgramItLeaves) {
    StandInUpdater(folder_.path());
    test::WriteProgram(folder_ / "WDFWUPD.EXE", test::RecorderUpdate(UpdateVariant::Signed));
    const auto r = Run(Then(kOpenOptions, {"page pag1 3", "click btnDownload"}));
    EndedAtOnce(r, "download");
    EXPECT_TRUE(r.dialogs.empty()) << testing::PrintToString(r.dialogs);
    // The updater in the product folder, with the update program's name as its argument.
    EXPECT_EQ(Starts("WDFTP.EXE"), Lines{"exe=" + (folder_ / "WDFTP.EXE").string() +
                                         " cwd=" + folder_.path().string() + " args=WDFWUPD.EXE"});

    // The verified copy ran from a folder of its own, in the console's current folder.
    const std::string line = ProgramStart();
    ASSERT_FALSE(line.empty());
    const fs::path exe = line.substr(4, line.find(" cwd=") - 4);
    EXPECT_EQ(exe.filename(), "WDFWUPD.EXE");
    EXPECT_NE(exe.parent_path(), folder_.path());
    struct stat st {};
    ASSERT_EQ(stat(exe.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(test::ReadFile(exe), test::ReadFile(folder_ / "WDFWUPD.EXE"));
    EXPECT_NE(line.find(" cwd=" + folder_.path().string() + " args="), std::string::npos) << line;
    fs::remove_all(exe.parent_path());
}

TEST_F(UpdatePagesProgram, DownloadThroughTheRealUpdaterFromRealServers) {
    for (const char* name : {"wdftp.exe", "WELKARO.DLL", "wdftp.MSG"})
        folder_.AddFromStage(name);
    test::TempDir notices, programs;
    test::WriteFile(notices / "update.txt", "New virus tables are ready.");
    const std::string program = test::RecorderUpdate(UpdateVariant::Signed);
    test::WriteFile(programs / "update.exe", program);
    test::LocalServer http(test::ServerKind::Http, notices.path());
    test::LocalServer ftp(test::ServerKind::Ftp, programs.path());
    test::WriteFile(folder_ / "GLOBAL.INI",
                    "[Files]\nWDFTP.EXE=wdftp.exe\nWDFWUPD.EXE=WDFWUPD.EXE\n[WDFTP]\nUpdateHttp1=" +
                        http.HostPort() + "/\nUpdateFtp1=" + ftp.HostPort() +
                        "/\nUpdateHttpFile=update.txt\nUpdateFtpFile=update.exe\n");
    // The updater shares the console's dialog answers: the notice is its only box.
    const auto r = Run(Then(kOpenOptions, {"page pag1 3", "click btnDownload"}), {"4"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.dialogs, Lines{"information\tAutomatic Update\tNew virus tables are ready.\t12"});
    EXPECT_EQ(test::ReadFile(folder_ / "WDFWUPD.EXE"), program);
    EXPECT_FALSE(fs::exists(folder_ / "update.exe"));
    EXPECT_FALSE(ProgramStart().empty());
    EXPECT_FALSE(Has(r.engine, "scan function=1 "));
    EXPECT_FALSE(Has(r.engine, "detach"));
}

TEST_F(UpdatePagesProgram, DownloadLooksInTheProductFolderAndFromFileInTheProgramFolder) {
    const fs::path product = tree_ / "product";
    fs::create_directories(product);
    ASSERT_TRUE(common::RegWriteString(common::HKEY_LOCAL_MACHINE,
                                       "SOFTWARE\\Wardmere\\Wardmere Firewall", "directory",
                                       platform::ToWindowsPath(product.string())));
    StandInUpdater(product);
    test::WriteProgram(folder_ / "WDFWUPD.EXE", test::RecorderUpdate(UpdateVariant::Signed));
    // Download finds nothing in the product folder and stays; "from file" runs the
    // program folder's.
    const auto r = Run(Then(kOpenOptions, {"page pag1 3", "click btnDownload", "page pag1 4",
                                           "click rbtFile", "click btnUpdate"}));
    EndedAtOnce(r, "from file");
    EXPECT_TRUE(r.dialogs.empty()) << testing::PrintToString(r.dialogs);
    EXPECT_EQ(Starts("WDFTP.EXE").size(), 1u);
    EXPECT_NE(Starts("WDFTP.EXE").front().find("exe=" + (product / "WDFTP.EXE").string()),
              std::string::npos);
    EXPECT_FALSE(ProgramStart().empty());
}

TEST_F(UpdatePagesProgram, MissingProgramsAreReportedWithTheirFullName) {
    // A: is a diskette drive with no diskette in it.
    Drives("[A:]\nFolder=" + (tree_ / "floppy").string() + "\nType=removable\n");
    fs::create_directories(tree_ / "C" / "UPD");
    const auto r =
        Run(Then(Then(kOpenOptions, {"page pag1 4", "click rbtDiskette", "click btnUpdate",
                                     "click rbtPath", "text ebxPath C:\\UPD", "click btnUpdate",
                                     "text ebxPath C:\\UPD\\", "click btnUpdate"}),
                 kCloseAll),
            {"4", "4", "4"});
    Stayed(r, "missing programs");
    ASSERT_EQ(r.dialogs.size(), 3u) << testing::PrintToString(r.dialogs);
    EXPECT_EQ(r.dialogs[0], "error\tError\tA:\\WDFWUPD.EXE - Drive not ready\t4");
    EXPECT_EQ(r.dialogs[1], "error\tError\tC:\\UPD\\WDFWUPD.EXE - File not found\t4");
    EXPECT_EQ(r.dialogs[2], r.dialogs[1]);
    EXPECT_TRUE(ProgramStart(false).empty());
}

TEST_F(UpdatePagesProgram, ASignedProgramRunsFromEverySource) {
    const fs::path floppy = tree_ / "floppy";
    Drives("[A:]\nFolder=" + floppy.string() + "\nType=removable\n");
    const std::string program = test::RecorderUpdate(UpdateVariant::Signed);
    const struct {
        const char* source;
        fs::path file;
        Lines steps;
    } cases[] = {
        {"download", folder_ / "WDFWUPD.EXE", {"page pag1 3", "click btnDownload"}},
        {"program folder", folder_ / "WDFWUPD.EXE", {"page pag1 4", "click btnUpdate"}},
        {"diskette",
         floppy / "WDFWUPD.EXE",
         {"page pag1 4", "click rbtDiskette", "click btnUpdate"}},
        {"chosen folder",
         tree_ / "C" / "UPD" / "WDFWUPD.EXE",
         {"page pag1 4", "click rbtPath", "text ebxPath C:\\UPD", "click btnUpdate"}},
        // A host folder is taken as the host names it, a "\\" in a name included.
        {"chosen host folder",
         tree_ / "srv" / "upd" / "WDFWUPD.EXE",
         {"page pag1 4", "click rbtPath", "text ebxPath " + (tree_ / "srv" / "upd").string(),
          "click btnUpdate"}},
        {"chosen host folder with a backslash",
         tree_ / "srv" / "u\\pd" / "WDFWUPD.EXE",
         {"page pag1 4", "click rbtPath",
          "text ebxPath " + (tree_ / "srv" / "u\\pd").string() + "/", "click btnUpdate"}},
    };
    StandInUpdater(folder_.path());
    for (const auto& c : cases) {
        fs::remove(record_);
        fs::remove(folder_ / "WDFWUPD.EXE");
        test::WriteProgram(c.file, program);
        const auto r = Run(Then(kOpenOptions, c.steps));
        EndedAtOnce(r, c.source);
        EXPECT_TRUE(r.dialogs.empty()) << c.source << testing::PrintToString(r.dialogs);
        EXPECT_FALSE(ProgramStart().empty()) << c.source;
        fs::remove(c.file);
    }
}

TEST_F(UpdatePagesProgram, UnverifiedProgramsAreRefusedAndTheConsoleStays) {
    const struct {
        const char* what;
        UpdateVariant variant;
    } cases[] = {
        {"unsigned", UpdateVariant::Unsigned},
        {"tampered", UpdateVariant::Tampered},
        {"another key", UpdateVariant::ForeignKey},
    };
    const std::string box = "error\tError\t" + platform::ToWindowsPath(folder_.path().string()) +
                            "\\WDFWUPD.EXE - is not a verified update program and is not run.\t4";
    StandInUpdater(folder_.path());
    for (const auto& c : cases) {
        test::WriteProgram(folder_ / "WDFWUPD.EXE", test::RecorderUpdate(c.variant));
        // From the program folder, then after a download.
        const auto r = Run(Then(Then(kOpenOptions, {"page pag1 4", "click btnUpdate", "page pag1 3",
                                                    "click btnDownload"}),
                                kCloseAll),
                           {"4", "4"});
        Stayed(r, c.what);
        EXPECT_EQ(r.dialogs, (Lines{box, box})) << c.what;
        EXPECT_TRUE(ProgramStart(false).empty()) << c.what;
    }
}

TEST_F(UpdatePagesProgram, NewsOpensTheRegisteredBrowser) {
    const std::string recorder =
        platform::ToWindowsPath((test::TestBuildDir() / "record_args").string());
    ASSERT_TRUE(common::RegWriteString(common::HKEY_CLASSES_ROOT, ".html", "", "htmlfile"));
    ASSERT_TRUE(common::RegWriteString(common::HKEY_CLASSES_ROOT, "htmlfile\\shell\\open\\command",
                                       "", "\"" + recorder + ".EXE\" \"%1\""));
    test::WriteFile(folder_ / "GLOBAL.INI",
                    "[Wardmere_Internet]\nhttpNews=http://news.example/today/\n");
    const auto r = Run(Then(Then(kOpenOptions, {"page pag1 3", "click btnNews"}), kCloseAll));
    Stayed(r, "news");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Starts("record_args").empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const Lines starts = Starts("record_args");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].substr(starts[0].find(" args=")), " args=http://news.example/today/");
}

// The real updater cannot replace the installed program: the mark stays at what is
// installed, and the console runs that program after the download and from the program
// folder, instead of refusing it as older than a build that never came.
TEST_F(UpdatePagesProgram, AFailedInstallLeavesTheInstalledProgramToRun) {
    for (const char* name : {"wdftp.exe", "WELKARO.DLL", "wdftp.MSG"})
        folder_.AddFromStage(name);
    test::TempDir empty, programs;
    constexpr int64_t kInstalled = 1900000000, kServed = 1950000000;
    const std::string served = test::RecorderUpdate(UpdateVariant::Signed, kServed);
    test::WriteFile(programs / "update.exe", served);
    test::LocalServer http(test::ServerKind::Http, empty.path()); // no notice: no question
    test::LocalServer ftp(test::ServerKind::Ftp, programs.path());
    test::WriteFile(folder_ / "GLOBAL.INI",
                    "[Files]\nWDFTP.EXE=wdftp.exe\nWDFWUPD.EXE=WDFWUPD.EXE\n[WDFTP]\nUpdateHttp1=" +
                        http.HostPort() + "/\nUpdateFtp1=" + ftp.HostPort() +
                        "/\nUpdateHttpFile=update.txt\nUpdateFtpFile=update.exe\n");
    const fs::path installed = folder_ / "WDFWUPD.EXE";
    test::WriteProgram(installed, test::RecorderUpdate(UpdateVariant::Signed, kInstalled));
    fs::permissions(installed, fs::perms(0555));
    const struct {
        const char* what;
        Lines steps;
        Lines shown; // the updater shares the console's window log
    } cases[] = {
        {"download",
         {"page pag1 3", "click btnDownload"},
         {"TMainForm", "TfrmTools", "TUpdateFrm"}},
        {"from file",
         {"page pag1 4", "click rbtFile", "click btnUpdate"},
         {"TMainForm", "TfrmTools"}},
    };
    for (const auto& c : cases) {
        fs::remove(record_);
        const auto r = Run(Then(kOpenOptions, c.steps));
        // The console ended at once, as it does for a program it runs.
        EXPECT_EQ(r.exitCode, 0) << c.what;
        EXPECT_EQ(test::Shown(r.windows), c.shown) << c.what;
        EXPECT_FALSE(Has(r.engine, "detach")) << c.what;
        EXPECT_TRUE(r.dialogs.empty()) << c.what << testing::PrintToString(r.dialogs);
        const std::string line = ProgramStart();
        ASSERT_FALSE(line.empty()) << c.what;
        const fs::path exe = line.substr(4, line.find(" cwd=") - 4);
        EXPECT_EQ(test::ReadFile(exe), test::ReadFile(installed)) << c.what;
        EXPECT_EQ(common::ReadUpdateMark(folder_.path().string(), "WDFWUPD.EXE").buildTime,
                  kInstalled)
            << c.what;
    }
    // The program fetched stays where the updater left it.
    EXPECT_TRUE(test::ReadFile(folder_ / "update.exe") == served);
}

// The installed program's own trailer bounds what the console runs, as the mark does: an
// install whose mark was not raised yet is no way back to an older build.
TEST_F(UpdatePagesProgram, AProgramOlderThanTheInstalledOneIsRefused) {
    fs::create_directories(tree_ / "C" / "UPD");
    test::WriteProgram(folder_ / "WDFWUPD.EXE",
                       test::RecorderUpdate(UpdateVariant::Signed, test::kUpdateBuildTime + 100));
    test::WriteProgram(tree_ / "C" / "UPD" / "WDFWUPD.EXE",
                       test::RecorderUpdate(UpdateVariant::Signed, test::kUpdateBuildTime));
    const auto r = Run(Then(Then(kOpenOptions, {"page pag1 4", "click rbtPath",
                                                "text ebxPath C:\\UPD", "click btnUpdate"}),
                            kCloseAll),
                       {"4"});
    Stayed(r, "older than the installed program");
    EXPECT_EQ(r.dialogs, Lines{Box("C:\\UPD\\WDFWUPD.EXE",
                                   "is older than an update installed before and is not run.")});
    EXPECT_TRUE(ProgramStart(false).empty());
    EXPECT_FALSE(fs::exists(folder_ / common::kUpdateMarkFile));
}

// A program older than one that was installed is refused from every source, and the mark
// is taken from the product folder, never lowered, and raised by a program that ran.
TEST_F(UpdatePagesProgram, ProgramsOlderThanTheMarkAreRefused) {
    fs::create_directories(tree_ / "C" / "UPD");
    const fs::path file = tree_ / "C" / "UPD" / "WDFWUPD.EXE";
    const std::string source = "C:\\UPD\\WDFWUPD.EXE";
    const Lines steps = Then(
        kOpenOptions, {"page pag1 4", "click rbtPath", "text ebxPath C:\\UPD", "click btnUpdate"});
    const std::string mark = (folder_ / common::kUpdateMarkFile).string();
    const struct {
        const char* what;
        std::string markText;
        int64_t time;
        const char* box; // empty: it runs
    } cases[] = {
        {"older than the mark",
         common::FormatUpdateMarks({{"WDFWUPD.EXE", test::kUpdateBuildTime + 100}}),
         test::kUpdateBuildTime, "is older than an update installed before and is not run."},
        {"a damaged mark", "WDFWUPD.EXE=" + std::to_string(test::kUpdateBuildTime) + "\n",
         test::kUpdateBuildTime + 200,
         "is not run: the mark of installed updates (WDUPDATE.MRK) is damaged."},
        {"the mark's own build",
         common::FormatUpdateMarks({{"WDFWUPD.EXE", test::kUpdateBuildTime + 100}}),
         test::kUpdateBuildTime + 100, ""},
    };
    for (const auto& c : cases) {
        fs::remove(record_);
        test::WriteFile(mark, c.markText);
        fs::permissions(mark, fs::perms(0644));
        test::WriteProgram(file, test::RecorderUpdate(UpdateVariant::Signed, c.time));
        if (*c.box) {
            const auto r = Run(Then(steps, kCloseAll), {"4"});
            Stayed(r, c.what);
            EXPECT_EQ(r.dialogs, Lines{Box(source, c.box)}) << c.what;
            EXPECT_TRUE(ProgramStart(false).empty()) << c.what;
            EXPECT_EQ(test::ReadFile(mark), c.markText) << c.what;
        } else {
            EndedAtOnce(Run(steps), c.what);
            EXPECT_FALSE(ProgramStart().empty()) << c.what;
        }
    }
    // A newer build that ran raises the mark.
    fs::remove(record_);
    test::WriteProgram(file,
                       test::RecorderUpdate(UpdateVariant::Signed, test::kUpdateBuildTime + 300));
    EndedAtOnce(Run(steps), "newer");
    EXPECT_FALSE(ProgramStart().empty());
    EXPECT_EQ(common::ReadUpdateMark(folder_.path().string(), "WDFWUPD.EXE").buildTime,
              test::kUpdateBuildTime + 300);
}

TEST_F(UpdatePagesProgram, AProgramThatCannotStartIsReportedAndTheConsoleStays) {
    // Signed, but no program the system can run.
    test::WriteProgram(folder_ / "WDFWUPD.EXE", test::SignedUpdate("not a program at all\n"));
    const auto r =
        Run(Then(Then(kOpenOptions, {"page pag1 4", "click btnUpdate"}), kCloseAll), {"4"});
    Stayed(r, "not started");
    EXPECT_EQ(r.dialogs, Lines{Box(platform::ToWindowsPath((folder_ / "WDFWUPD.EXE").string()),
                                   "cannot be started.")});
    EXPECT_TRUE(Copies().empty()) << testing::PrintToString(Copies());
}

// Anyone who may read the product folder may keep it locked. The console still starts and
// leaves the clean-up of ended copies for a later start; an update waits for the lock a
// bounded time, then is refused with the reason.
TEST_F(UpdatePagesProgram, AProductFolderAnotherKeepsLockedHoldsNothingUp) {
    const fs::path ended = folder_ / ".wdfw-update-Ended"; // its program never started
    fs::create_directory(ended);
    test::WriteProgram(folder_ / "WDFWUPD.EXE", test::RecorderUpdate(UpdateVariant::Signed));
    {
        const platform::FolderLock held(folder_.path().string(), std::chrono::milliseconds(0));
        ASSERT_TRUE(held.Held());
        auto r = Run({"wait TMainForm", "key Alt+X"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(test::Shown(r.windows), Lines{"TMainForm"});
        EXPECT_EQ(Copies(), std::vector<fs::path>{ended});

        r = Run(Then(Then(kOpenOptions, {"page pag1 4", "click btnUpdate"}), kCloseAll), {"4"});
        Stayed(r, "locked");
        EXPECT_EQ(r.dialogs,
                  Lines{Box(platform::ToWindowsPath((folder_ / "WDFWUPD.EXE").string()),
                            "is not run: another program keeps the product folder locked.")});
        EXPECT_TRUE(ProgramStart(false).empty());
        EXPECT_FALSE(fs::exists(folder_ / common::kUpdateMarkFile));
        EXPECT_EQ(Copies(), std::vector<fs::path>{ended});
    }
    // Once the lock is free, the next start removes the copy.
    EXPECT_EQ(Run({"wait TMainForm", "key Alt+X"}).exitCode, 0);
    EXPECT_TRUE(Copies().empty()) << testing::PrintToString(Copies());
}

// Where the product folder and $TMPDIR cannot run programs, the copy runs from the
// user's runtime folder.
TEST_F(UpdatePagesProgram, TheCopyRunsWhereProgramsMayRun) {
    const fs::path noexec = tree_ / "noexec";
    fs::create_directories(noexec);
    if (mount("tmpfs", noexec.c_str(), "tmpfs", MS_NOEXEC | MS_NOSUID | MS_NODEV,
              "size=16m,mode=0700") != 0)
        GTEST_SKIP() << "no file system mounted noexec can be made here: " << strerror(errno);
    struct Unmount {
        fs::path at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{noexec};
    ASSERT_TRUE(common::RegWriteString(common::HKEY_LOCAL_MACHINE,
                                       "SOFTWARE\\Wardmere\\Wardmere Firewall", "directory",
                                       platform::ToWindowsPath(noexec.string())));
    test::WriteProgram(folder_ / "WDFWUPD.EXE", test::RecorderUpdate(UpdateVariant::Signed));
    const auto r = folder_.Run(
        {"/NOAVI"}, Then(kOpenOptions, {"page pag1 4", "click rbtFile", "click btnUpdate"}), {},
        {{"WD_DRIVES", (tree_ / "drives.ini").string()},
         {"WD_REGISTRY", (tree_ / "registry.txt").string()},
         {"WD_RECORD_ARGS", record_.string()},
         {"WD_RECORD_PLACE", "1"},
         {"TMPDIR", noexec.string()}});
    EndedAtOnce(r, "noexec");
    EXPECT_TRUE(r.dialogs.empty()) << testing::PrintToString(r.dialogs);
    const std::string line = ProgramStart();
    ASSERT_FALSE(line.empty());
    const fs::path exe = line.substr(4, line.find(" cwd=") - 4);
    EXPECT_EQ(exe.parent_path().parent_path(),
              fs::path(std::getenv("XDG_RUNTIME_DIR")) / "wardmere");
}

// A process that has not ended; one that waits to be reaped has.
bool ProcessRuns(pid_t pid) {
    const std::string stat = test::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' &&
           stat[close + 2] != 'X';
}

// Each run leaves at most the copy of a program that still runs: a later start of the
// console removes the copies whose programs have ended.
TEST_F(UpdatePagesProgram, CopiesOfProgramsThatEndedAreRemoved) {
    test::WriteProgram(folder_ / "WDFWUPD.EXE", test::RecorderUpdate(UpdateVariant::Signed));
    EndedAtOnce(Run(Then(kOpenOptions, {"page pag1 4", "click btnUpdate"})), "update");
    const std::string line = ProgramStart();
    ASSERT_FALSE(line.empty());
    const fs::path ran = fs::path(line.substr(4, line.find(" cwd=") - 4)).parent_path();
    EXPECT_EQ(Copies(), std::vector<fs::path>{ran});

    // A copy whose program runs (this test, as it happens) stays.
    const fs::path running = folder_ / ".wdfw-update-Running";
    fs::create_directory(running);
    std::string stat = test::ReadFile("/proc/self/stat");
    stat = stat.substr(stat.rfind(')') + 2);
    std::istringstream fields(stat);
    std::string field;
    for (int n = 3; n <= 22; ++n)
        fields >> field;
    test::WriteFile(running / "started", std::to_string(getpid()) + " " + field + "\n");

    // Once the program has ended, the next start of the console removes its copy.
    std::ifstream started(ran / "started");
    pid_t pid = 0;
    ASSERT_TRUE(started >> pid);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ProcessRuns(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto r = Run({"wait TMainForm", "key Alt+X"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(Copies(), std::vector<fs::path>{running});
}

} // namespace
} // namespace wd::console
