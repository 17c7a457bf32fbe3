// wdfw.exe with its options window opened twice from the main window: the Virus List
// page reads the engine's list the first time only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <regex>

#include "wd/console/config_file.h"
#include "wd/console/config_record.h"
#include "wdfw_folder.h"

namespace wd::console {
namespace {

using Lines = std::vector<std::string>;

long Count(const Lines& lines, const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
}

bool Has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(PagesProgram, SecondOpeningOfTheOptionsWindowMakesNoEngineCall) {
    test::WdfwFolder folder;
    test::WriteFile(folder / "engine.txt",
                    "name Alpha 0x1\nname Hidden 0x4000\nname Beta 0x10000\nname Gamma 0x8\n");
    const auto r =
        folder.Run({"/NOAVI"}, {"wait TMainForm", "key Alt+T", "wait TfrmTools", "page pag1 1",
                                "dump lblNumOfViruses", "dump lblTotal", "choose cobVirusType 1",
                                "key Escape", "wait TMainForm", "key Alt+T", "wait TfrmTools",
                                "dump cobVirusType", "dump lblNumOfViruses", "page pag1 0",
                                "page pag1 1", "key Escape", "wait TMainForm", "key Alt+X"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(test::Shown(r.windows),
              (Lines{"TMainForm", "TfrmTools", "TMainForm", "TfrmTools", "TMainForm"}));
    // Both openings show the count of listed entries.
    const long shown = std::count_if(r.windows.begin(), r.windows.end(), [](const std::string& l) {
        return l.rfind("dump lblNumOfViruses visible=1 ", 0) == 0 &&
               l.substr(l.rfind(' ')) == " text=3";
    });
    EXPECT_EQ(shown, 2) << testing::PrintToString(r.windows);
    EXPECT_TRUE(Has(r.windows, "dump cobVirusType visible=1 enabled=1 at=8,22 index=0"))
        << testing::PrintToString(r.windows);
    EXPECT_EQ(Count(r.engine, "scan function=6 "), 1);
    EXPECT_EQ(Count(r.engine, "scan function=7 "), 4);
}

// The listed entries of the shipped tables as the command-line host reads them: the names
// whose flags have neither unlisted bit.
std::vector<std::string> ShippedList() {
    std::vector<std::string> names;
    test::TempDir dir;
    if (test::RunProgram({(test::StageDir() / "wdscan").string(), "list"}, dir / "out") < 0)
        return names;
    const std::regex entry(
        R"re(^function=[67] status=0x00000000 .* name="([^"]*)" flags=0x([0-9a-fA-F]+))re");
    for (const std::string& line : test::ReadLines(dir / "out")) {
        std::smatch m;
        if (std::regex_search(line, m, entry) && (std::stoul(m[2], nullptr, 16) & 0x804000) == 0)
            names.push_back(m[1]);
    }
    return names;
}

TEST(PagesProgram, ShippedTablesThroughTheRealEngine) {
    const std::vector<std::string> shipped = ShippedList();
    ASSERT_FALSE(shipped.empty()) << "the shipped tables list no virus";
    test::WdfwFolder folder;
    // The engine and the tables as they ship, in place of the test engine.
    for (const char* name : {"TESSARON.DLL", "QRMNT.DLL", "WDDRV1.OXN", "WDDRV2.OXN", "WDDRV3.OXN",
                             "WDDRV.SIG", "wddrv1.oxv", "wddrv2.oxv", "wddrv1.oxd"})
        if (std::filesystem::exists(test::StageDir() / name))
            folder.AddFromStage(name);
    TConfigRecord settings = FreshConfig();
    ASSERT_TRUE(WriteConfigFile((folder / "WARDMERE.Cfg").string(), settings));
    Lines steps = {"wait TMainForm",
                   "key Alt+T",
                   "wait TfrmTools",
                   "page pag1 1",
                   "dump lblNumOfViruses",
                   "grab " + (test::ScreenshotDir() / "options_virus_list_shipped.png").string(),
                   "pause 50"};
    // Once the name label's timer has run, the search shows what it finds: names typed in
    // lower case, from the start, the middle and the end of the engine's order.
    const Lines searched = {shipped.front(), shipped[shipped.size() / 2], shipped.back()};
    for (const std::string& name : searched) {
        std::string typed = name;
        for (char& c : typed)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        steps.push_back("text ebxSearch " + typed);
        steps.push_back("dump lblVirusName");
    }
    steps.insert(steps.end(), {"key Escape", "wait TMainForm", "key Alt+X"});
    const auto r = folder.Run({"/NOAVI"}, steps);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.dialogs.empty()) << testing::PrintToString(r.dialogs);
    EXPECT_EQ(test::Shown(r.windows), (Lines{"TMainForm", "TfrmTools", "TMainForm"}));
    const std::string count = " text=" + std::to_string(shipped.size());
    EXPECT_EQ(Count(r.windows, "dump lblNumOfViruses visible=1 enabled=1 "), 1);
    EXPECT_TRUE(std::any_of(r.windows.begin(), r.windows.end(), [&](const std::string& l) {
        return l.rfind("dump lblNumOfViruses ", 0) == 0 && l.substr(l.rfind(' ')) == count;
    })) << testing::PrintToString(r.windows);
    Lines found;
    for (const std::string& l : r.windows)
        if (l.rfind("dump lblVirusName ", 0) == 0)
            found.push_back(l.substr(l.find(" text=") + 6));
    EXPECT_EQ(found, searched);
}

} // namespace
} // namespace wd::console
