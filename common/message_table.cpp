/*
 * Parses a message-table text into a singly linked list of key and text entries, and looks texts
 * up in it by key. A line that begins with a letter or "&" is an entry: its first 20 columns,
 * trimmed and upper-cased, are the key, and the rest of the line, trimmed, is the text. The global
 * MessageTable holds the list that MsgText and HasMsgText search. A key that is not found gives
 * the key itself as its text.
 */
#include "wd/common/message_table.h"

#include "wd/common/strings.h"

namespace wd::common {
namespace {

constexpr std::size_t kKeyColumns = 20;

bool BeginsEntry(char first) {
    return first == '&' || (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
}

} // namespace

std::unique_ptr<TMessageTable> MessageTable;
std::string MsgExtension = "MSG";

TMessageTable::~TMessageTable() {
    // The chain is unlinked one entry at a time, so a long table is freed in a loop instead of by
    // a nested destructor call for every entry.
    std::unique_ptr<TMessageTable> next = std::move(Next);
    while (next)
        next = std::move(next->Next);
}

std::unique_ptr<TMessageTable> ParseMessageTable(std::string_view fileText) {
    std::unique_ptr<TMessageTable> head;
    // Tail points at the link that is filled next, so entries keep the file's order without
    // walking the list.
    std::unique_ptr<TMessageTable>* tail = &head;
    std::size_t pos = 0;
    while (pos < fileText.size()) {
        std::size_t end = fileText.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = fileText.size();
        const std::string_view line = fileText.substr(pos, end - pos);
        // A line ends at CR, LF or CRLF. "\n\r" counts as two line ends, and the empty line
        // between them is skipped.
        pos = end;
        if (pos < fileText.size() && fileText[pos] == '\r')
            ++pos;
        if (pos < fileText.size() && fileText[pos] == '\n')
            ++pos;

        if (line.empty() || !BeginsEntry(line.front()) || TrimStr(line).empty())
            continue;
        auto entry = std::make_unique<TMessageTable>();
        // "ERRFILE" followed by 13 blanks, then "Cannot open", gives the key "ERRFILE" and the
        // text "Cannot open".
        entry->Key = TrimStr(UpCaseAscii(line.substr(0, kKeyColumns)));
        if (line.size() > kKeyColumns)
            entry->Text = TrimStr(line.substr(kKeyColumns));
        *tail = std::move(entry);
        tail = &(*tail)->Next;
    }
    return head;
}

const TMessageTable* FindMessage(const TMessageTable* table, std::string_view key) {
    // Stored keys have at most 20 characters, so a longer key cannot match. With duplicate keys,
    // the first entry in file order wins.
    if (key.size() > kKeyColumns)
        return nullptr;
    const std::string wanted = UpCaseAscii(key);
    for (const TMessageTable* e = table; e; e = e->Next.get())
        if (e->Key == wanted)
            return e;
    return nullptr;
}

void MsgText(std::string_view key, std::string& text) {
    const TMessageTable* e = FindMessage(MessageTable.get(), key);
    text = e ? e->Text : std::string(key);
}

std::string MsgText(std::string_view key) {
    std::string text;
    MsgText(key, text);
    return text;
}

bool HasMsgText(std::string_view key) {
    return FindMessage(MessageTable.get(), key) != nullptr;
}

void FreeMessageTable() {
    MessageTable.reset();
}

} // namespace wd::common
