#pragma once
// The message table: a text file beside the program (wdfw.MSG beside wdfw.exe), one entry
// a line, key in columns 1 to 20 and text from column 21. Every text a program shows is a
// key looked up with MsgText; a missing table or entry gives the key itself.
#include <memory>
#include <string>
#include <string_view>

namespace wd::common {

// One entry; the entries form a list in file order.
struct TMessageTable {
    std::string Key;  // columns 1 to 20, upper-cased, trimmed
    std::string Text; // column 21 to the end of the line, trimmed, case kept
    std::unique_ptr<TMessageTable> Next;

    TMessageTable() = default;
    TMessageTable(const TMessageTable&) = delete;
    TMessageTable& operator=(const TMessageTable&) = delete;
    // Unlinks the tail one entry at a time, so a long table never recurses deeply.
    ~TMessageTable();
};

// Head of the loaded table; null when no table was loaded.
extern std::unique_ptr<TMessageTable> MessageTable;
// Extension of the table file, "MSG" by default (switch MSG in the console and monitor).
extern std::string MsgExtension;

// The entries of a table file's text, in file order; null when it has none. Lines end at
// CR LF, LF or CR. A line is an entry when it is not empty after trimming and its first
// character is a letter or "&"; every other line is a comment.
std::unique_ptr<TMessageTable> ParseMessageTable(std::string_view fileText);

// The first entry whose key equals Key upper-cased, or null. Key is neither trimmed nor
// cut, so a key longer than 20 characters or with an outer blank never matches.
const TMessageTable* FindMessage(const TMessageTable* table, std::string_view key);

// Switch MSG (parsed anew into Switches) becomes MsgExtension when it has a value;
// otherwise "MSG".
void ReadMsgExtension();

// Where LoadMessageTable looks for the table.
enum class TableLookup {
    // Program path with extension MsgExtension, else with extension MSG (console, monitor).
    WithFallback,
    // ExeWithExt of MSG only, cut at 255 characters (updater).
    FixedMsg,
};

// Loads the table file beside the program into MessageTable; true when a table was read
// and closed without error. Without a file the program runs without a table; a read error
// keeps the entries read before it.
bool LoadMessageTable(TableLookup lookup = TableLookup::WithFallback);
// The same for a given program path (Windows form).
bool LoadMessageTableFor(const std::string& programPath, TableLookup lookup);

void MsgText(std::string_view key, std::string& text);
std::string MsgText(std::string_view key);
// True when the table has an entry for Key (also one with an empty text).
bool HasMsgText(std::string_view key);

void FreeMessageTable();

} // namespace wd::common
