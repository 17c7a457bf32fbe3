#pragma once
// Word 6/95 macro tables for the tests, put into the WordDocument stream of a real
// document: entries with keyed code, a string table in its short or long form, a name
// list, and for versions 2 and 3 the records in front of the entry list.
#include <cstdint>
#include <string>
#include <vector>

namespace wd::engine::test {

struct Word6Macro {
    std::string name; // in the name list
    std::string code; // as WordBasic runs it; stored XOR key
    uint8_t key = 0;
    std::vector<std::string> strings; // up to two strings of the string table
};

struct Word6TablePlan {
    uint8_t version = 1;
    bool longStrings = false;
    // Versions 2 and 3: a 0x55 byte with a count too large for the table, in front of
    // the real entry list.
    bool decoy = false;
    std::vector<Word6Macro> macros;
};

// The table for codes stored at these offsets of the WordDocument stream.
std::string BuildWord6Table(const Word6TablePlan& plan, const std::vector<uint32_t>& codeOffsets);

struct Word6Injected {
    std::string document;
    uint32_t tableOffset = 0;
    uint32_t tableLength = 0;
    std::vector<uint32_t> codeOffsets;
};

// Appends the macros' code and the table to the WordDocument stream, points FIB 280 and
// 284 at the table and 288 just past it, sets or clears the template bit, and rebuilds
// the document.
Word6Injected InjectWord6Macros(const std::string& document, const Word6TablePlan& plan,
                                bool templateBit = false);

// The WordDocument stream of a document.
std::string WordDocumentStream(const std::string& document);

} // namespace wd::engine::test
