// wdfw.exe showing the options window alone (switch CONFIG), with and without a
// settings file of the user's choice, and what OK leaves in the files, the registry and
// the protection service.
#include <gtest/gtest.h>

#include "rtpd_process.h"
#include "wd/common/message_table.h"
#include "wd/common/registry_values.h"
#include "wd/console/config_file.h"
#include "wd/console/config_record.h"
#include "wdfw_folder.h"

namespace wd::console {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The Windows form of a host path, through Z: (every host path is reachable there).
std::string OnZ(const fs::path& host) {
    std::string path = "Z:" + host.string();
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

std::string RegistryKeyOfTheProduct() {
    const auto table = common::ParseMessageTable(test::ReadFile(test::StageDir() / "wdfw.MSG"));
    const common::TMessageTable* entry = common::FindMessage(table.get(), "Registry Key");
    return entry ? entry->Text : std::string();
}

TEST(ToolsProgram, OptionsWindowAlone) {
    const std::string fromRegistry = "C:\\LOGS\\FROMREG.LOG";
    struct Case {
        const char* what;
        std::string defaultLog; // the default file's log name; empty: no default file
        bool otherFile;
        Lines dialogs;        // beginnings of the boxes' log lines
        std::string savedLog; // empty: wdfw.LOG in the folder
        std::string registryAfter;
    } cases[] = {
        {"CONFIG, no configuration file",
         "",
         false,
         {"error\tError\tThe configuration file is missing or damaged."},
         fromRegistry,
         fromRegistry},
        {"CONFIG", "C:\\NEW.LOG", false, {}, "C:\\NEW.LOG", "C:\\NEW.LOG"},
        // Another file that cannot be read: said once at start, the default file's
        // settings (none here: the fresh ones, with the console's own log name), and the
        // registry is left alone.
        {"CONFIGFILE with CONFIG, a broken file", "", true, {"error\tError\tZ:"}, "", fromRegistry},
    };
    const std::string key = RegistryKeyOfTheProduct();
    ASSERT_FALSE(key.empty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(
            common::RegWriteString(common::HKEY_LOCAL_MACHINE, key, "LocalReport", fromRegistry));
        test::WdfwFolder folder;
        if (!c.defaultLog.empty()) {
            TConfigRecord r = FreshConfig();
            SetFieldText(r.LogFile, c.defaultLog);
            ASSERT_TRUE(WriteConfigFile((folder / "WARDMERE.Cfg").string(), r));
        }
        test::TempDir scratch;
        test::RtpdProcess service({"--config", (folder / "WARDMERE.Cfg").string(), "--journal",
                                   (scratch / "j").string()});
        ASSERT_TRUE(service.Ready());
        Lines args = {"/CONFIG"};
        if (c.otherFile) {
            test::WriteFile(folder / "OTHER.CFG", "broken");
            args.insert(args.begin(), "/CONFIGFILE=" + OnZ(folder / "OTHER.CFG"));
        }
        const auto r = folder.Run(
            args, {"wait TfrmTools",
                   "grab " + (test::ScreenshotDir() /
                              (c.otherFile ? "options_configfile.png" : "options_config.png"))
                                 .string(),
                   "click btnOK"});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_EQ(test::Shown(r.windows), Lines{"TfrmTools"});
        ASSERT_EQ(r.dialogs.size(), c.dialogs.size());
        for (std::size_t i = 0; i < c.dialogs.size(); ++i)
            EXPECT_EQ(r.dialogs[i].rfind(c.dialogs[i], 0), 0u) << r.dialogs[i];

        // OK saved the default file and then told the service to read it.
        TConfigRecord saved{};
        EXPECT_TRUE(ReadConfigFile((folder / "WARDMERE.Cfg").string(), saved));
        EXPECT_EQ(FieldText(saved.LogFile),
                  c.savedLog.empty() ? OnZ(folder / "wdfw.LOG") : c.savedLog);
        if (c.otherFile) {
            EXPECT_EQ(test::ReadFile(folder / "OTHER.CFG"), "broken");
            EXPECT_NE(r.dialogs[0].find(OnZ(folder / "OTHER.CFG") + " - cannot be read"),
                      std::string::npos)
                << r.dialogs[0];
        }
        const Lines journal = test::ReadLines(scratch / "j");
        ASSERT_EQ(journal.size(), 2u);
        EXPECT_EQ(journal[1].rfind("command 4 reload ok ", 0), 0u) << journal[1];
        EXPECT_EQ(common::RegReadString(common::HKEY_LOCAL_MACHINE, key, "LocalReport"),
                  c.registryAfter);
    }
}

// A new user's first ToolBox: the product folder ships a valid configuration file.
TEST(ToolsProgram, AFreshProductFolderOpensTheOptionsWindowWithoutAnError) {
    test::WdfwFolder folder;
    folder.AddFromStage("WARDMERE.Cfg");
    const auto r = folder.Run({"/NOAVI"}, {"wait TMainForm", "key Alt+T", "wait TfrmTools",
                                           "key Escape", "wait TMainForm", "key Alt+X"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(test::Shown(r.windows), (Lines{"TMainForm", "TfrmTools", "TMainForm"}));
    EXPECT_TRUE(r.dialogs.empty()) << r.dialogs.front();
}

} // namespace
} // namespace wd::console
