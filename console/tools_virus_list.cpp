#include "wd/console/tools_virus_list.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "wd/common/strings.h"
#include "wd/console/engine_binding.h"

namespace wd::console {

namespace {

using namespace virus_flags;

// The search compares names as upper case (a to z only) and sorts a name that begins
// with a digit as if "~" stood before it.
std::string SearchForm(std::string_view text) {
    const bool digit = !text.empty() && text[0] >= '0' && text[0] <= '9';
    return (digit ? "~" : "") + common::UpCaseAscii(text);
}

} // namespace

const char* const kVirusTypeKeys[kVirusTypeLines] = {"All viruses", "BS viruses", "File viruses",
                                                     "In the Wild"};

void VirusEntry::Set(std::string_view name, uint32_t flags) {
    Length = static_cast<uint8_t>(std::min(name.size(), kVirusNameLength));
    std::memcpy(Text, name.data(), Length);
    Flags = flags;
}

bool MatchesVirusType(const VirusEntry& entry, int line) {
    switch (line) {
    case kAllViruses:
        return true;
    case kBootViruses:
        return (entry.Flags & (kDosBoot | kMasterBoot)) != 0;
    case kFileViruses:
        return (entry.Flags & (kCom | kExe)) != 0;
    case kInTheWild:
        return (entry.Flags & kCommon) != 0;
    default:
        return false;
    }
}

uint16_t MutationsOf(uint16_t known) {
    // The factor is the extended value nearest to 2.3, a little below it; the product is
    // rounded to extended precision first, which is why 5 gives 11.5 and so 12.
    static_assert(std::numeric_limits<long double>::digits == 64,
                  "the estimate is defined in 80-bit extended precision");
    constexpr long double kFactor = 2.3L;
    const long double m = static_cast<long double>(known) * kFactor;
    // The default rounding mode rounds halves to the even neighbour.
    return static_cast<uint16_t>(static_cast<uint32_t>(std::nearbyint(m)));
}

std::string ShortDateText(std::time_t date) {
    std::tm local{};
    if (!localtime_r(&date, &local))
        return {};
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%x", &local);
    return std::string(text, n);
}

TToolsVirusList::TToolsVirusList(TToolsOptions& window)
    : window_(window), master_(std::make_unique<std::array<VirusEntry, kMaxVirusEntries>>()),
      view_(std::make_unique<std::array<uint16_t, kMaxVirusEntries>>()),
      listed_(std::make_unique<std::bitset<kMaxVirusEntries>>()) {}

void TToolsVirusList::ClearLines() {
    ViewCount = 0;
    Selected = -1;
    listed_->reset();
    if (hooks_)
        hooks_->LinesCleared();
}

void TToolsVirusList::AddLine(uint16_t index) {
    (*view_)[ViewCount++] = index;
    listed_->set(index);
    if (ViewCount % kListPumpEvery == 0) {
        lblVirusName = std::to_string(ViewCount);
        LinesAdded(true);
    }
}

void TToolsVirusList::LinesAdded(bool pump) {
    if (hooks_)
        hooks_->LinesAdded(pump);
}

void TToolsVirusList::LoadVirusList() {
    KnownCount = 0;
    ClearLines();
    window_.ListBusy = true;
    CallScan(0, "", engine::SF_FIRST_NAME);
    // Any status but 0 ends the list: 64 is its end, others a failed read in the engine.
    while (ScanBlock.Status == engine::status::kClean) {
        if ((ScanFlags & kNotListed) == 0) {
            (*master_)[KnownCount].Set(ScanVirusName, ScanFlags);
            ++KnownCount;
            AddLine(KnownCount - 1);
        }
        if (ViewCount >= kMaxVirusEntries)
            break;
        CallScan(0, "", engine::SF_NEXT_NAME);
    }
    lblVirusName = std::to_string(ViewCount);
    if (Selected < 0 && ViewCount > 0)
        Selected = 0;
    window_.ListBusy = false;
    LinesAdded(false);
}

void TToolsVirusList::FilterVirusList() {
    ClearLines();
    window_.ListBusy = true;
    const int line = cobVirusType;
    for (uint16_t i = 0; i < KnownCount; ++i)
        if (MatchesVirusType((*master_)[i], line))
            AddLine(i);
    lblVirusName = std::to_string(ViewCount);
    if (Selected < 0 && ViewCount > 0)
        Selected = 0;
    window_.ListBusy = false;
    LinesAdded(false);
}

void TToolsVirusList::ShowCounts() {
    lblTableVersion = ShortDateText(TablesDate);
    lblNumOfViruses = std::to_string(KnownCount);
    const uint16_t mutations = MutationsOf(KnownCount);
    lblMutations = std::to_string(mutations);
    // Past 65,535 with a full list: the total is counted in 32 bits.
    lblTotal = std::to_string(uint32_t{KnownCount} + mutations);
}

void TToolsVirusList::ShowVirusEntry() {
    // No selected line (an empty list): the check boxes are cleared, the label stays.
    if (Selected < 0 || Selected >= ViewCount) {
        ShownFlags = 0;
        return;
    }
    const VirusEntry& entry = (*master_)[(*view_)[Selected]];
    // The label shows every "&" as it is: it has no accelerator to mark.
    if (ShowNameOnSelect)
        lblVirusName = std::string(entry.Name());
    ShownFlags = entry.Flags;
}

void TToolsVirusList::ClearSearch() {
    if (ebxSearch.empty())
        return;
    ebxSearchChange("");
}

void TToolsVirusList::Opening() {
    cobVirusType = kAllViruses;
    // The list shown matches the selector: one left filtered to another type at the last
    // closing shows every virus again.
    if (window_.ListLoaded && !window_.ListBusy && SavedTypeIndex != kAllViruses) {
        SavedTypeIndex = kAllViruses;
        FilterVirusList();
        ShowVirusEntry();
    }
}

void TToolsVirusList::tabListEnter() {
    if (window_.ListBusy)
        return;
    ClearSearch();
    SavedTypeIndex = static_cast<uint8_t>(std::max(cobVirusType, 0));
    if (!window_.ListLoaded) {
        if (hooks_)
            hooks_->BusyCursor(true);
        ShowNameOnSelect = false;
        LoadVirusList();
        window_.ListLoaded = true;
        ShowCounts();
        if (hooks_)
            hooks_->BusyCursor(false);
    }
    ShowVirusEntry();
    if (hooks_)
        hooks_->StartTimer();
}

void TToolsVirusList::cobVirusTypeChange(int line) {
    if (!window_.ListLoaded || window_.ListBusy) {
        cobVirusType = SavedTypeIndex;
        return;
    }
    cobVirusType = line;
    SavedTypeIndex = static_cast<uint8_t>(std::max(line, 0));
    ClearSearch();
    ShowNameOnSelect = false;
    FilterVirusList();
    ShowVirusEntry();
    if (hooks_)
        hooks_->StartTimer();
    Focus = ListFocus::Selector;
}

void TToolsVirusList::SelectLine(int line) {
    Selected = line >= 0 && line < ViewCount ? line : -1;
    lbxListNamesClick();
}

void TToolsVirusList::lbxListNamesClick() {
    ShowVirusEntry();
    Focus = ListFocus::List;
}

void TToolsVirusList::ebxSearchChange(const std::string& text) {
    ebxSearch = text;
    SearchVirusName();
}

void TToolsVirusList::tmrListTimer() {
    ShowNameOnSelect = true;
}

int TToolsVirusList::CompareLine(const std::string& key, uint16_t line) const {
    const std::string probe = SearchForm((*master_)[(*view_)[line]].Name()).substr(0, key.size());
    const std::size_t n = std::min(key.size(), probe.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto k = static_cast<unsigned char>(key[i]);
        const auto p = static_cast<unsigned char>(probe[i]);
        if (k != p)
            return k < p ? -1 : 1;
    }
    if (key.size() == probe.size())
        return 0;
    return key.size() < probe.size() ? -1 : 1;
}

// A binary search over lines in the engine's order, which it takes as sorted: a name
// that is out of order may not be found.
void TToolsVirusList::SearchVirusName() {
    if (ebxSearch.empty()) {
        Selected = ViewCount > 0 ? 0 : -1;
        ShowVirusEntry();
        return;
    }
    if (ViewCount == 0)
        return;
    const std::string key = SearchForm(ebxSearch);
    uint16_t low = 0;
    uint16_t high = ViewCount - 1;
    int prev = -1;
    for (int probes = 1; probes <= kMaxSearchProbes; ++probes) {
        // Two lines left and the lower one probed already: the upper one's turn.
        uint16_t mid = high - low == 1 && low == prev ? high : (low + high) / 2;
        const int order = CompareLine(key, mid);
        if (order == 0) {
            while (mid > 0 && CompareLine(key, mid) == 0)
                --mid;
            if (CompareLine(key, mid) != 0)
                ++mid;
            Selected = mid;
            ShowVirusEntry();
            return;
        }
        if (order < 0)
            high = mid;
        else
            low = mid;
        prev = mid;
        if (low == high)
            return;
    }
}

} // namespace wd::console
