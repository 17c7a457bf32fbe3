#pragma once
// The options window's Virus List page without its widgets: the engine's list of known
// viruses, read once per program run, the filter by virus type, the search by name, the
// flags of the selected entry and the counts. The page (virus_list_page.h) shows this
// state and hands the user's actions to it.
#include <array>
#include <bitset>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "wd/console/tools_options.h"

namespace wd::console {

// The list keeps this many entries at most; the engine's further ones are not asked for.
inline constexpr uint16_t kMaxVirusEntries = 20000;
inline constexpr std::size_t kVirusNameLength = 40;
// Reading and filtering let the window work every this many lines.
inline constexpr uint16_t kListPumpEvery = 100;
// The search gives up after this many probes.
inline constexpr int kMaxSearchProbes = 32;

// Bits of an entry's flag word.
namespace virus_flags {
inline constexpr uint32_t kCom = 0x1;
inline constexpr uint32_t kExe = 0x2;
inline constexpr uint32_t kDosBoot = 0x4;
inline constexpr uint32_t kMasterBoot = 0x8;
inline constexpr uint32_t kDestructive = 0x10;
inline constexpr uint32_t kTrojan = 0x20;
inline constexpr uint32_t kStealth = 0x40;
inline constexpr uint32_t kResident = 0x80;
inline constexpr uint32_t kEncrypted = 0x8000;
inline constexpr uint32_t kCommon = 0x10000;
// Entries with either bit are neither listed nor counted.
inline constexpr uint32_t kNotListed = 0x804000;
} // namespace virus_flags

// One virus of the list: its name as the engine gives it, cut to 40 characters, and its
// flag word.
struct VirusEntry {
    uint8_t Length = 0;
    char Text[kVirusNameLength] = {};
    uint32_t Flags = 0;

    std::string_view Name() const { return {Text, Length}; }
    void Set(std::string_view name, uint32_t flags);
};

// The lines of the virus-type selector.
enum VirusTypeLine : int {
    kAllViruses = 0,
    kBootViruses = 1,
    kFileViruses = 2,
    kInTheWild = 3,
};
inline constexpr int kVirusTypeLines = 4;
extern const char* const kVirusTypeKeys[kVirusTypeLines];

// Whether an entry belongs to the selector's line (none for -1, no line).
bool MatchesVirusType(const VirusEntry& entry, int line);

// The estimate of mutations shown for a number of known viruses: the count times 2.3 in
// 80-bit extended precision, rounded to the nearest integer, halves to even.
uint16_t MutationsOf(uint16_t known);

// What the page does for the list's steps.
class TVirusListHooks {
public:
    virtual ~TVirusListHooks() = default;
    // The list box was emptied.
    virtual void LinesCleared() {}
    // Lines were added. Pump: every 100 lines of a load or a filter, when the window's
    // pending messages run; handlers of the page may run from inside it.
    virtual void LinesAdded(bool pump) { (void)pump; }
    virtual void BusyCursor(bool on) { (void)on; }
    virtual void StartTimer() {}
};

// The control that asks for the focus; the page clears the request once it has moved it.
enum class ListFocus { None, Selector, List, Search };

class TToolsVirusList : public TToolsPageHooks {
public:
    // Window holds ListLoaded and ListBusy and is asked for nothing else.
    explicit TToolsVirusList(TToolsOptions& window);
    void SetHooks(TVirusListHooks* hooks) { hooks_ = hooks; }

    // MasterList: every listed virus in the engine's order; ViewList: the lines of the
    // list box, as indices into MasterList. Both are made once with the page.
    uint16_t KnownCount = 0;
    uint16_t ViewCount = 0;
    const VirusEntry& Master(uint16_t index) const { return (*master_)[index]; }
    uint16_t Line(uint16_t line) const { return (*view_)[line]; }
    // An entry of MasterList is a line of the list box.
    bool Listed(uint16_t index) const { return listed_->test(index); }
    bool ShowNameOnSelect = false;
    uint8_t SavedTypeIndex = 0;

    // What the controls show.
    int cobVirusType = kAllViruses; // -1: no line
    int Selected = -1;              // the selected line of the list box; -1: none
    std::string ebxSearch;
    std::string lblVirusName;
    uint32_t ShownFlags = 0; // the flag check boxes
    std::string lblTableVersion = "xxx";
    std::string lblNumOfViruses = "xxx";
    std::string lblMutations = "xxx";
    std::string lblTotal = "xxx";
    ListFocus Focus = ListFocus::None;

    // The window's steps.
    void Opening() override;
    void Entered() override { tabListEnter(); }

    // The page came to the front, or the focus came into it from outside.
    void tabListEnter();
    // The user chose a line of the selector.
    void cobVirusTypeChange(int line);
    // The user selected a line of the list box (-1: none), then the click rule runs.
    void SelectLine(int line);
    // A click on a line or on a flag check box.
    void lbxListNamesClick();
    // The search text changed.
    void ebxSearchChange(const std::string& text);
    // Enter in the search box.
    void ebxSearchReturn() { lbxListNamesClick(); }
    void tmrListTimer();

    void LoadVirusList();
    void FilterVirusList();
    void ShowVirusEntry();
    void SearchVirusName();

private:
    void ClearLines();
    // Empties the search text; the search runs for the empty text when it was not empty.
    void ClearSearch();
    void AddLine(uint16_t index);
    void LinesAdded(bool pump);
    void ShowCounts();
    // The search's comparison of its key with line I, over the key's length.
    int CompareLine(const std::string& key, uint16_t line) const;

    TToolsOptions& window_;
    TVirusListHooks* hooks_ = nullptr;
    std::unique_ptr<std::array<VirusEntry, kMaxVirusEntries>> master_;
    std::unique_ptr<std::array<uint16_t, kMaxVirusEntries>> view_;
    std::unique_ptr<std::bitset<kMaxVirusEntries>> listed_;
};

// Text of a date in the system's short date format.
std::string ShortDateText(std::time_t date);

} // namespace wd::console
