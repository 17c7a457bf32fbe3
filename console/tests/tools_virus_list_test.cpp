// The Virus List page's rules, driven directly, with the test engine serving the list
// through the console's binding.
#include "wd/console/tools_virus_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "fake_engine.h"
#include "wd/console/engine_binding.h"

namespace wd::console {
namespace {

using test::FakeEngine;
using namespace virus_flags;

// The fake engine counts calls to each of these two functions: the first is called once per read,
// and the next once for every later entry and for the end status.
constexpr uint32_t kFirst = engine::SF_FIRST_NAME;
constexpr uint32_t kNext = engine::SF_NEXT_NAME;

// Records what the rules ask of the page; Pump runs at every pump.
struct VirusListHooks : TVirusListHooks {
    // Counters that tests compare after a read; cursor keeps each busy-cursor change in order.
    int cleared = 0, pumps = 0, timerStarts = 0;
    std::vector<bool> cursor;
    std::function<void()> Pump;
    void LinesCleared() override { ++cleared; }
    // Only lines added with pump set are counted. The optional Pump callback runs there, which
    // lets a test act in the middle of a read.
    void LinesAdded(bool pump) override {
        if (!pump)
            return;
        ++pumps;
        if (Pump)
            Pump();
    }
    void BusyCursor(bool on) override { cursor.push_back(on); }
    void StartTimer() override { ++timerStarts; }
};

class VirusListTest : public ::testing::Test {
protected:
    // The hooks are attached before any test calls the page.
    void SetUp() override { list_.SetHooks(&hooks_); }
    // The engine serves Names; the page is entered for the first time.
    void Enter(const FakeEngine::Names& names, uint32_t listEnd = 64) {
        engine_.Serve(names, listEnd);
        list_.tabListEnter();
    }
    // Lists the current filtered view: ViewCount lines, each mapped through Line to its entry in
    // the master list.
    std::vector<std::string> ListBox() const {
        std::vector<std::string> lines;
        for (uint16_t i = 0; i < list_.ViewCount; ++i)
            lines.emplace_back(list_.Master(list_.Line(i)).Name());
        return lines;
    }
    std::string SelectedName() const {
        if (list_.Selected < 0)
            return "(none)";
        return std::string(list_.Master(list_.Line(uint16_t(list_.Selected))).Name());
    }

    FakeEngine engine_;
    TToolsOptions window_;
    // Declared after window_, so the page is built with a window that is already constructed.
    TToolsVirusList list_{window_};
    VirusListHooks hooks_;
};

using Lines = std::vector<std::string>;

TEST_F(VirusListTest, ValuesShowXxxUntilTheListIsRead) {
    for (const std::string* label :
         {&list_.lblTableVersion, &list_.lblNumOfViruses, &list_.lblMutations, &list_.lblTotal})
        EXPECT_EQ(*label, "xxx");
    EXPECT_EQ(list_.ShownFlags, 0u);
}

TEST_F(VirusListTest, EntriesWithAnUnlistedBitAreNeitherListedNorCounted) {
    // Entries with bit 14 or bit 23 set, such as Hidden14, Hidden23 and the kNotListed one, are
    // dropped and not counted. Gamma, which sets every other bit through 22, stays. The name label
    // shows the line count 3 until the timer fires, and the busy cursor goes on, then off, once.
    Enter({{"Alpha", 0x1},
           {"Hidden14", 0x4000},
           {"Beta", 0x10000},
           {"Hidden23", 0x800000},
           {"Both", kNotListed | kCom},
           {"Gamma", 0x3FFF | 0x8000 | 0x10000 | 0x7F0000}});
    EXPECT_EQ(ListBox(), (Lines{"Alpha", "Beta", "Gamma"}));
    EXPECT_EQ(list_.KnownCount, 3);
    EXPECT_EQ(list_.lblNumOfViruses, "3");
    EXPECT_EQ(list_.lblVirusName, "3");
    EXPECT_EQ(list_.Selected, 0);
    EXPECT_EQ(list_.ShownFlags, 0x1u);
    EXPECT_TRUE(window_.ListLoaded);
    EXPECT_FALSE(window_.ListBusy);
    EXPECT_EQ(hooks_.cursor, (std::vector<bool>{true, false}));
    EXPECT_EQ(hooks_.timerStarts, 1);
}

// The list is read while the engine says 0; 64 ends it, and so does any other status
// (a failed read), keeping what was read without a message.
TEST_F(VirusListTest, ReadingEndsAtTheFirstStatusOtherThanZero) {
    // For each end status, the first call returns One, the first next call returns Two and the
    // second next call returns the status. Reading stops there, with both entries kept and the
    // list marked loaded.
    for (const uint32_t end : {64u, 2u, 0xFFFFFFFFu}) {
        TToolsOptions window;
        TToolsVirusList list(window);
        FakeEngine engine;
        engine.Serve({{"One", 0}, {"Two", 0}}, end);
        list.tabListEnter();
        EXPECT_EQ(list.KnownCount, 2) << end;
        EXPECT_EQ(engine.Calls(kFirst), 1) << end;
        EXPECT_EQ(engine.Calls(kNext), 2) << end;
        EXPECT_TRUE(window.ListLoaded) << end;
    }
}

TEST(VirusListWithoutEngine, ReadingEndsAtOnce) {
    // With the libraries freed, leftover values (status 0 and a name) must not be read as a list
    // entry. The libraries are loaded again so that later tests have an engine.
    FreeEngineLibraries();
    // What the last answer of an engine left behind.
    ScanBlock.Status = 0;
    ScanVirusName = "Stale";
    TToolsOptions window;
    TToolsVirusList list(window);
    list.tabListEnter();
    EXPECT_EQ(list.KnownCount, 0);
    EXPECT_EQ(list.ViewCount, 0);
    EXPECT_TRUE(window.ListLoaded);
    LoadEngineLibraries();
}

TEST_F(VirusListTest, KeepsTheFirst20000WithoutAskingForMore) {
    // No call follows the 20,000th entry, so there is 1 first call plus 19,999 next calls. A pump
    // every 100 lines gives 200 pumps. The estimate is 20000 × 2.3 = 46000, and the total is 20000
    // + 46000 = 66000.
    Enter(test::NumberedNames(20001));
    EXPECT_EQ(list_.KnownCount, 20000);
    EXPECT_EQ(list_.ViewCount, 20000);
    EXPECT_EQ(std::string(list_.Master(19999).Name()), "V19999");
    EXPECT_EQ(engine_.Calls(kFirst), 1);
    EXPECT_EQ(engine_.Calls(kNext), 19999) << "no call after the 20,000th entry";
    EXPECT_EQ(hooks_.pumps, 200) << "every 100 lines";
    EXPECT_EQ(list_.lblNumOfViruses, "20000");
    EXPECT_EQ(list_.lblMutations, "46000");
    EXPECT_EQ(list_.lblTotal, "66000");
}

TEST_F(VirusListTest, NamesAreCutTo40Characters) {
    VirusEntry entry;
    entry.Set(std::string(45, 'N'), 7);
    EXPECT_EQ(entry.Name(), std::string(40, 'N'));
    EXPECT_EQ(entry.Flags, 7u);
}

TEST(Mutations, FactorIsTheExtendedValueNearestTo2Point3) {
    // This assumes the x87 extended layout, in which the first eight bytes of the long double hold
    // the 64-bit significand and the next two hold the sign and exponent.
    const long double factor = 2.3L;
    uint64_t mantissa = 0;
    uint16_t exponent = 0;
    std::memcpy(&mantissa, &factor, 8);
    std::memcpy(&exponent, reinterpret_cast<const char*>(&factor) + 8, 2);
    EXPECT_EQ(mantissa, 0x9333333333333333u);
    EXPECT_EQ(exponent, 0x4000);
}

// The counts shown after reading; the estimate is the extended product rounded with
// halves to even, so 5 and 25 round up to 12 and 58, 15 down to 34.
TEST(Mutations, CountsShownAfterReading) {
    const struct {
        int known;
        const char* mutations;
        const char* total;
    } cases[] = {
        {0, "0", "0"},    {5, "12", "17"},  {10, "23", "33"},
        {15, "34", "49"}, {25, "58", "83"}, {20000, "46000", "66000"},
    };
    // Worked examples: 10 × 2.3 = 23, so the total is 33; 15 × 2.3 = 34.5, which rounds to the
    // even 34, so the total is 49.
    for (const auto& c : cases) {
        FakeEngine engine;
        engine.Serve(test::NumberedNames(c.known));
        TToolsOptions window;
        TToolsVirusList list(window);
        list.tabListEnter();
        EXPECT_EQ(list.lblNumOfViruses, std::to_string(c.known));
        EXPECT_EQ(list.lblMutations, c.mutations) << c.known;
        EXPECT_EQ(list.lblTotal, c.total) << c.known;
        EXPECT_EQ(list.lblTableVersion, ShortDateText(TablesDate));
    }
}

TEST_F(VirusListTest, TypeFilter) {
    Enter({{"MbrOnly", kMasterBoot},
           {"ComExe", kCom | kExe},
           {"DosBoot", kDosBoot},
           {"Exe", kExe},
           {"Wild", kCommon},
           {"WildBoot", kCommon | kMasterBoot},
           {"Plain", kStealth}});
    const struct {
        int line;
        Lines lines;
    } cases[] = {
        {kAllViruses, {"MbrOnly", "ComExe", "DosBoot", "Exe", "Wild", "WildBoot", "Plain"}},
        {kBootViruses, {"MbrOnly", "DosBoot", "WildBoot"}},
        {kFileViruses, {"ComExe", "Exe"}},
        {kInTheWild, {"Wild", "WildBoot"}},
        {-1, {}},
    };
    // Each case first types "exe" and clears the focus, so the checks show that a type change
    // empties the search and selects the first line. With no lines it selects none (-1). It shows
    // the line count, moves the focus to the selector, turns the name display off and keeps the
    // known count at 7.
    for (const auto& c : cases) {
        list_.ebxSearchChange("exe");
        list_.Focus = ListFocus::None;
        list_.cobVirusTypeChange(c.line);
        EXPECT_EQ(ListBox(), c.lines) << c.line;
        EXPECT_EQ(list_.ebxSearch, "") << "the search text is emptied";
        EXPECT_EQ(list_.Selected, c.lines.empty() ? -1 : 0) << c.line;
        EXPECT_EQ(list_.lblVirusName, std::to_string(c.lines.size())) << c.line;
        EXPECT_EQ(list_.Focus, ListFocus::Selector);
        EXPECT_FALSE(list_.ShowNameOnSelect);
        EXPECT_EQ(list_.KnownCount, 7) << "filtering keeps the counts";
    }
    EXPECT_EQ(engine_.Calls(kFirst), 1) << "filtering asks the engine nothing";
}

// Before the list is read, the selector snaps back to all viruses and the engine is not asked.
TEST_F(VirusListTest, TypeChangeBeforeTheListIsReadIsUndone) {
    list_.cobVirusTypeChange(kBootViruses);
    EXPECT_EQ(list_.cobVirusType, kAllViruses);
    EXPECT_EQ(engine_.Calls(kFirst), 0);
}

TEST_F(VirusListTest, Search) {
    const FakeEngine::Names names = {{"ABC", 1}, {"ABD", 2},  {"ABE", 3},
                                     {"B1", 4},  {"1099", 5}, {"4K", 6}};
    const struct {
        const char* text;
        int before; // the selection before typing
        int after;
    } cases[] = {
        {"ab", 3, 0},  // the first line that starts with AB
        {"abx", 3, 3}, // no line starts with it: the selection stays (after 32 probes)
        {"abe", 0, 2},
        {"ABD", 0, 1},
        {"b", 0, 3},
        {"b1", 0, 3},
        {"1", 0, 4}, // ~1 against the lines that begin with a digit, as ~ and
                     // the name
        {"4k", 0, 5},
        {"10999", 1, 1}, // longer than every name
        {"abcdefghij", 2, 2},
        {"", 4, 0},
    };
    Enter(names);
    // The selection is set before each search. A match moves it to the first line that starts with
    // the text, regardless of case. No match, as with "abx" or a text longer than every name,
    // leaves it where it was. The shown flags follow the selected entry.
    for (const auto& c : cases) {
        list_.SelectLine(c.before);
        list_.ebxSearchChange(c.text);
        EXPECT_EQ(list_.Selected, c.after) << c.text;
        EXPECT_EQ(list_.ShownFlags, names[std::size_t(c.after)].second) << c.text;
    }
}

TEST_F(VirusListTest, SearchOnAnEmptyListDoesNothing) {
    Enter({{"ABC", kCom}});
    // The in-the-wild filter leaves no lines, since ABC is only a COM entry; a search then selects
    // nothing and clears the flags.
    list_.cobVirusTypeChange(kInTheWild);
    ASSERT_EQ(list_.ViewCount, 0);
    list_.ebxSearchChange("a");
    EXPECT_EQ(list_.Selected, -1);
    EXPECT_EQ(list_.ShownFlags, 0u);
}

TEST_F(VirusListTest, NameLabelShowsTheNameOnlyAfterTheTimer) {
    Enter({{"First", 0}, {"A&B&C", kTrojan}});
    // Until tmrListTimer runs, selecting keeps the line count in the label. After it runs, the
    // selected name shows with each & kept. The later type change turns this off again and starts
    // the timer a second time.
    list_.SelectLine(1);
    EXPECT_EQ(list_.lblVirusName, "2") << "the number of lines stays at first";
    EXPECT_EQ(list_.Focus, ListFocus::List);
    list_.tmrListTimer();
    list_.SelectLine(1);
    EXPECT_EQ(list_.lblVirusName, "A&B&C") << "every & as typed";
    EXPECT_EQ(list_.ShownFlags, kTrojan);

    list_.cobVirusTypeChange(kAllViruses);
    EXPECT_FALSE(list_.ShowNameOnSelect) << "a type change turns the name off again";
    EXPECT_EQ(hooks_.timerStarts, 2);
}

TEST_F(VirusListTest, FlagBoxClickShowsTheEntryAgain) {
    Enter({{"Alpha", kCom | kResident}});
    // The flags are set by hand, as a flag-box click would set them. A click on the list then
    // shows the selected entry's flags again and gives the list the focus.
    list_.ShownFlags = kEncrypted; // a box the user clicked
    list_.Focus = ListFocus::None;
    list_.lbxListNamesClick();
    EXPECT_EQ(list_.ShownFlags, kCom | kResident);
    EXPECT_EQ(list_.Focus, ListFocus::List);
}

// While the list is read, the window works every 100 lines: the entry step and a type
// change do nothing, the page cannot be left, and a click or the search works on the
// lines read so far.
TEST_F(VirusListTest, WindowWorksWhileTheListIsRead) {
    bool once = false;
    hooks_.Pump = [&] {
        if (once)
            return;
        once = true;
        EXPECT_TRUE(window_.ListBusy);
        EXPECT_EQ(list_.ViewCount, 100);
        list_.tabListEnter();
        list_.cobVirusTypeChange(kFileViruses);
        EXPECT_EQ(list_.cobVirusType, kAllViruses) << "undone";
        EXPECT_FALSE(window_.pag1Changing());
        list_.ebxSearchChange("v00042");
        EXPECT_EQ(list_.Selected, 42);
        list_.SelectLine(57);
        EXPECT_EQ(list_.ShownFlags, 0u);
    };
    Enter(test::NumberedNames(250));
    EXPECT_EQ(engine_.Calls(kFirst), 1);
    EXPECT_EQ(list_.KnownCount, 250);
    EXPECT_EQ(list_.Selected, 57) << "the line clicked meanwhile stays selected";
    EXPECT_EQ(hooks_.pumps, 2);
    EXPECT_TRUE(window_.pag1Changing());
}

// Later entries and openings work on the list in memory.
TEST_F(VirusListTest, TheEngineIsAskedOncePerRun) {
    Enter({{"Boot", kDosBoot}, {"File", kExe}, {"Both", kDosBoot | kCom}});
    list_.cobVirusTypeChange(kBootViruses);
    list_.ebxSearchChange("bo");
    EXPECT_EQ(list_.Selected, 0);

    // Opening again: the selector shows every virus, and so does the list.
    list_.Opening();
    EXPECT_EQ(list_.cobVirusType, kAllViruses);
    EXPECT_EQ(ListBox(), (Lines{"Boot", "File", "Both"}));
    list_.tabListEnter();
    EXPECT_EQ(list_.ebxSearch, "") << "entering empties the search text";
    EXPECT_EQ(list_.SavedTypeIndex, kAllViruses);
    list_.cobVirusTypeChange(kFileViruses);
    EXPECT_EQ(ListBox(), (Lines{"File", "Both"}));
    list_.Opening();
    list_.tabListEnter();
    EXPECT_EQ(engine_.Calls(kFirst), 1);
    EXPECT_EQ(engine_.Calls(kNext), 3);
}

} // namespace
} // namespace wd::console
