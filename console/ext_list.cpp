/*
 * Holds a short list of file extensions for editing and moves it to and from a fixed table made of
 * a count and character rows. ReadExtensionTable gives the lines. TExtList edits them and sets
 * flags for the enabled buttons, the default button and edit focus. WriteExtensionTable stores
 * them back through StoredExtension. Selected runs parallel to Lines, one flag per line.
 */
#include "wd/console/ext_list.h"

#include <algorithm>

#include "wd/common/message_table.h"
#include "wd/common/strings.h"
#include "wd/console/message_boxes.h"

namespace wd::console {

std::string StoredExtension(const std::string& line) {
    std::string e = line.substr(0, 4);
    while (e.size() < 3)
        e += '\0';
    const std::size_t star = e.find('*');
    if (star != std::string::npos && star < 3)
        for (std::size_t i = star; i < 3; ++i)
            e[i] = '?';
    return e.substr(0, e.find('\0'));
}

std::vector<std::string>
ReadExtensionTable(uint8_t count, const char (&entries)[kExtensionSlots][kExtensionSize]) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < std::min<std::size_t>(count, kExtensionSlots); ++i)
        lines.push_back(FieldText(entries[i]));
    return lines;
}

void WriteExtensionTable(const std::vector<std::string>& lines, uint8_t& count,
                         char (&entries)[kExtensionSlots][kExtensionSize]) {
    // Lines past kExtensionSlots are dropped, and rows after the count keep their old bytes.
    const std::size_t n = std::min(lines.size(), kExtensionSlots);
    count = static_cast<uint8_t>(n);
    for (std::size_t i = 0; i < n; ++i) {
        // At most three characters and the zero byte: an entry has four bytes.
        const std::string e = StoredExtension(lines[i]).substr(0, kExtensionSize - 1);
        std::copy(e.begin(), e.end(), entries[i]);
        entries[i][e.size()] = '\0';
    }
}

TExtList::TExtList(std::vector<std::string> lines)
    : Lines(std::move(lines)), Selected(Lines.size(), false) {}

bool TExtList::AnySelected() const {
    return std::find(Selected.begin(), Selected.end(), true) != Selected.end();
}

void TExtList::ChooseDefault() {
    Default = AddEnabled ? DefaultButton::Add : DefaultButton::OK;
}

void TExtList::FormActivate() {
    RemoveEnabled = AnySelected();
    OkEnabled = !Lines.empty();
    EditEnabled = Lines.size() < kMaxExtensions;
    EditText.clear();
    AddEnabled = !EditText.empty();
    ChooseDefault();
    FocusEdit = EditEnabled;
}

// Text is stored upper-cased and without blanks; any text left makes Add enabled and the default
// button.
void TExtList::ebxExtChange(const std::string& text) {
    EditText = common::UpCaseAscii(text);
    common::DeleteChars(EditText, common::CharSet(" "));
    AddEnabled = !EditText.empty();
    ChooseDefault();
}

// Text with a refused character is reported together with those characters and is not added; text
// already listed is not added twice.
void TExtList::btnAddClick() {
    std::string t = EditText;
    const common::CharSet refused(kRefusedExtChars);
    const std::string bad = common::FilterChars(t, refused);
    if (!bad.empty()) {
        ShowError(t + " - " + common::MsgText("IllegalFileNameChar") + " " + bad, 0);
        t.clear();
    }
    if (!t.empty()) {
        if (!common::InStrings(Lines, t)) {
            Lines.push_back(t);
            Selected.push_back(false);
        }
        EditEnabled = Lines.size() < kMaxExtensions;
        OkEnabled = !Lines.empty();
        Selected.back() = true;
    }
    ebxExtChange("");
    RemoveEnabled = AnySelected();
    FocusEdit = EditEnabled;
}

void TExtList::btnRemoveClick() {
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < Lines.size(); ++i)
        if (!Selected[i])
            kept.push_back(Lines[i]);
    Lines = std::move(kept);
    Selected.assign(Lines.size(), false);
    EditEnabled = true;
    OkEnabled = !Lines.empty();
    FocusEdit = true;
    RemoveEnabled = false;
}

// Cut or padded with false so Selected stays one flag per line.
void TExtList::lbxExtClick(const std::vector<bool>& selected) {
    Selected = selected;
    Selected.resize(Lines.size(), false);
    RemoveEnabled = AnySelected();
}

void TExtList::lbxExtDeleteKey() {
    if (RemoveEnabled)
        btnRemoveClick();
}

} // namespace wd::console
