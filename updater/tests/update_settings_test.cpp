// What the updater reads at start: site lists, file names, target and local date.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdlib>

#include "test_env.h"
#include "wd/common/message_table.h"
#include "wd/platform/drives.h"
#include "wd/updater/net_binding.h"
#include "wd/updater/update_settings.h"

namespace {

using namespace wd::updater;
namespace fs = std::filesystem;
using Sites = std::vector<std::string>;

// A message-table line: the key in columns 1 to 20, the text from column 21.
std::string Entry(const std::string& key, const std::string& text) {
    return key + std::string(20 - key.size(), ' ') + text + "\n";
}

class UpdateSettingsTest : public ::testing::Test {
protected:
    void TearDown() override {
        wd::common::FreeMessageTable();
        unsetenv("WD_PLATFORM_ID");
    }

    void Table(const std::string& text) {
        wd::common::MessageTable = wd::common::ParseMessageTable(text);
    }
    // The settings with this GLOBAL.INI (none when empty) and this message table.
    UpdateSettings ReadWith(const std::string& ini, const std::string& table) {
        fs::remove(dir_ / "GLOBAL.INI");
        if (!ini.empty())
            wd::test::WriteFile(dir_ / "GLOBAL.INI", ini);
        Table(table);
        return Read();
    }

    // The updater's own file in Windows form, as the program sees it.
    std::string Program() const {
        return wd::platform::ToWindowsPath((dir_ / "wdftp.exe").string());
    }
    std::string Folder() const { return wd::platform::ToWindowsPath(dir_.path().string()) + "\\"; }
    // The working folder in Windows form.
    static std::string Here() {
        return wd::platform::ToWindowsPath(fs::current_path().string()) + "\\";
    }

    UpdateSettings Read(const std::string& argument = "WDFWUPD.EXE") {
        return ReadUpdateSettings(Program(), argument);
    }

    wd::test::TempDir dir_;
};

TEST_F(UpdateSettingsTest, SiteListsFromSettingsAndTable) {
    const struct {
        const char* name;
        std::string ini, table;
        Sites http, ftp;
    } cases[] = {
        {"a gap at key 2 ends the list",
         "[WDFTP]\nUpdateHttp1=Www.One.Example\\Up\nUpdateHttp3=three.example/\n"
         "UpdateFtp1=ftp.one.example/up/\n",
         "", Sites{"www.one.example/up/"}, Sites{"ftp.one.example/up/"}},
        {"HTTP sites only: the table extends both lists", "[WDFTP]\nUpdateHttp1=ini.example/a\n",
         Entry("UpdateHttp1", "Table.Example\\B") + Entry("UpdateFtp1", "ftp.table.example/c") +
             Entry("UpdateFtp2", "ftp2.table.example/d/"),
         Sites{"ini.example/a/", "table.example/b/"},
         Sites{"ftp.table.example/c/", "ftp2.table.example/d/"}},
        {"an empty table site ends that list", "",
         Entry("UpdateHttp1", "h1.example/") + Entry("UpdateHttp2", "") +
             Entry("UpdateHttp3", "h3.example/") + Entry("UpdateFtp1", "f1.example/"),
         Sites{"h1.example/"}, Sites{"f1.example/"}},
        {"both lists from the settings: the table is not read",
         "[WDFTP]\nUpdateHttp1=h.example/\nUpdateFtp1=f.example/\n",
         Entry("UpdateHttp1", "table.example/") + Entry("UpdateFtp1", "table.example/"),
         Sites{"h.example/"}, Sites{"f.example/"}},
        {"no settings file and no table", "", "", Sites{}, Sites{}},
    };
    for (const auto& c : cases) {
        const UpdateSettings s = ReadWith(c.ini, c.table);
        EXPECT_EQ(s.HttpSites, c.http) << c.name;
        EXPECT_EQ(s.FtpSites, c.ftp) << c.name;
    }
}

TEST_F(UpdateSettingsTest, FileNames) {
    const struct {
        const char* name;
        std::string ini, table;
        std::string notice, program;
    } cases[] = {
        {"neither settings nor table", "", "", "update.txt", "update.exe"},
        {"from the settings", "[WDFTP]\nUpdateHttpFile=News.TXT\nUpdateFtpFile=Prog.EXE\n",
         Entry("UpdateHttpFile", "t.txt"), "News.TXT", "Prog.EXE"},
        {"from the table", "", Entry("UpdateHttpFile", "t.txt") + Entry("UpdateFtpFile", "t.exe"),
         "t.txt", "t.exe"},
        {"a settings text equal to its key", "[WDFTP]\nUpdateHttpFile=UpdateHttpFile\n",
         Entry("UpdateHttpFile", "t.txt"), "update.txt", "update.exe"},
    };
    for (const auto& c : cases) {
        const UpdateSettings s = ReadWith(c.ini, c.table);
        EXPECT_EQ(s.NoticeName, c.notice) << c.name;
        EXPECT_EQ(s.UpdateProgramName, c.program) << c.name;
    }
}

TEST_F(UpdateSettingsTest, TargetFromTheFirstArgument) {
    const struct {
        const char* argument;
        const char* platformId;
        std::string folder, path;
    } cases[] = {
        {"WDFWUPD.EXE", nullptr, Folder(), Folder() + "WDFWUPD.EXE"},
        {"C:\\Suite\\Prog.exe", nullptr, "C:\\Suite\\", "C:\\Suite\\Prog.exe"},
        {"", nullptr, Folder(), Folder() + "wdntupd.exe"},
        {"", "1", Folder(), Folder() + "wd95upd.exe"},
        // A host path is the file the platform takes it for, through the drive table.
        {"/srv/new/prog.exe", nullptr, "Z:\\srv\\new\\", "Z:\\srv\\new\\prog.exe"},
        {"/srv/../new/./prog.exe", nullptr, "Z:\\new\\", "Z:\\new\\prog.exe"},
        {"/prog.exe", nullptr, "Z:\\", "Z:\\prog.exe"},
        // One with a "/" parts at its last "/", a relative one from the working folder.
        {"sub/WDFWUPD.EXE", nullptr, Here() + "sub\\", Here() + "sub\\WDFWUPD.EXE"},
        {"./WDFWUPD.EXE", nullptr, Here(), Here() + "WDFWUPD.EXE"},
        {"sub\\WDFWUPD.EXE", nullptr, "sub\\", "sub\\WDFWUPD.EXE"},
        // A trailing separator names a folder, and the target has no name.
        {"C:\\Suite\\", nullptr, "C:\\Suite\\", "C:\\Suite\\"},
        {"/srv/safe/", nullptr, "Z:\\srv\\safe\\", "Z:\\srv\\safe\\"},
        {"safe/", nullptr, Here() + "safe\\", Here() + "safe\\"},
    };
    for (const auto& c : cases) {
        if (c.platformId)
            setenv("WD_PLATFORM_ID", c.platformId, 1);
        else
            unsetenv("WD_PLATFORM_ID");
        const UpdateSettings s = Read(c.argument);
        EXPECT_EQ(s.TargetFolder, c.folder) << c.argument;
        EXPECT_EQ(s.TargetPath, c.path) << c.argument;
        EXPECT_EQ(s.ProgramFolder, Folder()) << c.argument;
    }
}

// An updater in a folder whose names hold a "\\" has no Windows form: its folder is all
// up to its last "/", where its settings, its target and its mark lie.
TEST_F(UpdateSettingsTest, TheOwnFolderOfAHostPathWithABackslash) {
    const fs::path own = dir_ / "b\\s" / "p\\r";
    wd::test::WriteFile(own / "GLOBAL.INI",
                        "[WDFTP]\nUpdateHttp1=h.example\nUpdateFtp1=f.example\n");
    Table("");
    const std::string folder = own.string() + "/";
    for (const char* argument : {"WDFWUPD.EXE", ""}) {
        const UpdateSettings s = ReadUpdateSettings((own / "wdftp.exe").string(), argument);
        EXPECT_EQ(s.ProgramFolder, folder) << argument;
        EXPECT_EQ(s.TargetFolder, folder) << argument;
        EXPECT_EQ(s.TargetPath, folder + (*argument ? argument : "wdntupd.exe")) << argument;
        EXPECT_EQ(s.HttpSites, Sites{"h.example/"}) << argument;
    }
    // A target given by such a host path is the host file.
    const UpdateSettings s = Read((own / "new.exe").string());
    EXPECT_EQ(s.TargetFolder, folder);
    EXPECT_EQ(s.TargetPath, folder + "new.exe");
}

TEST_F(UpdateSettingsTest, LocalDateFromTheTargetOrTheCompareFile) {
    auto stamp = [&](const char* name, time_t when) {
        wd::test::WriteFile(dir_ / name, "x");
        const timeval t[2] = {{when, 0}, {when, 0}};
        ASSERT_EQ(utimes((dir_ / name).c_str(), t), 0);
    };
    stamp("WDFWUPD.EXE", 1583539200); // 2020-03-07
    stamp("compare.dat", 915148800);  // 1999-01-01
    Table(Entry("UpdateCompare", "compare.dat"));
    UpdateSettings s = Read();
    EXPECT_EQ(s.LocalDate.wYear, 2020);
    EXPECT_EQ(s.LocalDate.wDay, 7);

    // A missing target: the compare file's date stands in.
    s = Read("absent.exe");
    EXPECT_EQ(s.LocalDate.wYear, 1999);
    EXPECT_EQ(s.LocalDate.wMonth, 1);
    EXPECT_EQ(s.LocalDate.wDay, 1);

    // Without the entry, or with a compare file that is missing, the date is zero.
    for (const std::string& table : {std::string(), Entry("UpdateCompare", "nothing.dat")}) {
        Table(table);
        s = Read("absent.exe");
        EXPECT_EQ(s.LocalDate.wYear + s.LocalDate.wMonth + s.LocalDate.wDay, 0) << table;
    }
}

TEST(NormalizeSiteFolder, LowerCaseForwardSlashesAndATrailingSlash) {
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"Server\\Updates", "server/updates/"},
        {"host.example/dir/", "host.example/dir/"},
        {"HOST:8021", "host:8021/"},
        {"a\\b/c\\", "a/b/c/"},
        {"\xC9T\xC9", "\xC9t\xC9/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormalizeSiteFolder(c.text), c.expected) << c.text;
}

} // namespace
