// wdfw.exe with its options window opened twice from the main window: the Virus List
// page reads the engine's list the first time only.
#include <gtest/gtest.h>

#include <algorithm>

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

} // namespace
} // namespace wd::console
