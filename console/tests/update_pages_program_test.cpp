// wdfw.exe's Internet and Update pages, run from a product folder of its own: the updater
// it starts (a stand-in that records its arguments), where it looks for the update
// program, and that only a verified update program runs, after which the console ends
// at once without releasing the engine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "local_servers.h"
#include "update_programs.h"
#include "wd/common/registry_values.h"
#include "wd/console/config_file.h"
#include "wd/console/config_record.h"
#include "wd/platform/drives.h"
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

} // namespace
} // namespace wd::console
