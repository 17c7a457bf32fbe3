#pragma once
// The extension-list editor without its window: the list, the edit line and the states
// of the buttons, and the table of the configuration record the list is written into.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "wd/console/config_record.h"

namespace wd::console {

inline constexpr std::size_t kMaxExtensions = kExtensionSlots;
// Characters an extension may not hold.
inline constexpr const char* kRefusedExtChars = "\"/:<>\\|";

// The text of a table entry as the record stores it: at most three characters; "*"
// turns its own and every later position up to the third into "?".
std::string StoredExtension(const std::string& line);

// The entries of a table in order (a count past the table's size is cut to it).
std::vector<std::string> ReadExtensionTable(uint8_t count,
                                            const char (&entries)[kExtensionSlots][kExtensionSize]);
// Writes the lines into the table: the count, and each entry as zero-terminated text;
// the other bytes of an entry keep what they held.
void WriteExtensionTable(const std::vector<std::string>& lines, uint8_t& count,
                         char (&entries)[kExtensionSlots][kExtensionSize]);

// What TfrmExt shows, and its rules.
class TExtList {
public:
    enum class DefaultButton { Add, OK };

    std::vector<std::string> Lines;
    std::vector<bool> Selected; // one per line
    std::string EditText;
    bool EditEnabled = true;
    bool AddEnabled = false;
    bool RemoveEnabled = false;
    bool OkEnabled = true;
    DefaultButton Default = DefaultButton::Add;
    // The edit line asks for the focus; the window clears it once it has moved it.
    bool FocusEdit = false;

    explicit TExtList(std::vector<std::string> lines = {});

    bool AnySelected() const;
    void FormActivate();
    // The user typed: blanks are dropped, letters upper-cased.
    void ebxExtChange(const std::string& text);
    // Shows the error box for refused characters.
    void btnAddClick();
    void btnRemoveClick();
    // The user changed the selection.
    void lbxExtClick(const std::vector<bool>& selected);
    // The Delete key on the list.
    void lbxExtDeleteKey();

private:
    void ChooseDefault();
};

} // namespace wd::console
