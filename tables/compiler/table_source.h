#pragma once
// A virus-table set as the publisher writes it: the text source of the compiler.
//
//   # comment                        blank lines and comments anywhere
//   version 19990101                 8 characters, bytes 3-10 of the information record
//   format 2                         format version (information block bytes 14-15)
//   marker AE | none                 the "AE" marker in information block bytes 16-17
//   info-data <14 hex bytes>         information block bytes 0-13 (default zeros)
//   info-record-size 90              length of the information record (default 90)
//   scan-module <file>               the module at offset 0 of table file 2
//   repair-routine <name> <file>     a repair routine, referred to by name
//   signature <name>                 starts a record; the lines below belong to it
//   flags 0x00000001                 record flags
//   size 68                          virus size
//   exact-com any | <n>              exact-match offsets (any = 0xFFFF)
//   exact-exe any | <n>
//   pattern 58 35 4F ?? 50           3 to 24 bytes; ?? marks a wildcard (bytes 2 to 16)
//   length <n>                       pattern bytes used, when not all of them
//   repair none | <routine name>
//   repair-data <17 hex bytes>       bytes 11-27 of the record
//
//   vandal <name>                    starts an entry of the name tables
//   kind 1                           1 Java applet, 3 or 4 ActiveX control, other unknown
//   table 1 | 2                      wddrv1.oxv (default) or wddrv2.oxv
//   flags 0x80000000                 entry flags (bit 31: reported under the generic name)
//   sample <file>                    the object: both CRCs are computed from it
//   crc <whole> <first 8192>         or the two standard CRC-32 values given
//
//   macro <name>                     starts a pattern of the macro table
//   pattern <24 hex bytes>
//
// Module and sample files are looked up like modules. Module files are flat 32-bit code
// (nasm -f bin). Numbers are decimal or 0x hex.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wd::tables {

struct SignatureSource {
    std::string name; // at most 20 characters
    uint32_t flags = 0;
    uint16_t virusSize = 0;
    uint16_t exactCom = 0xFFFF;
    uint16_t exactExe = 0xFFFF;
    std::vector<uint8_t> pattern; // up to 24 bytes
    uint16_t wildcards = 0;
    std::optional<uint8_t> length;   // default: pattern.size()
    std::string repair;              // routine name, empty for none
    std::vector<uint8_t> repairData; // up to 17 bytes
    int line = 0;
};

struct VandalSource {
    std::string name; // at most 20 characters
    uint32_t flags = 0;
    uint16_t kind = 1;
    int table = 1; // 1 or 2
    uint32_t crcWhole = 0;
    uint32_t crcFirst = 0;
    bool hasCrc = false;
    std::string sample; // the file the CRCs came from, if any
    int line = 0;
};

struct MacroSource {
    std::string name;             // at most 20 characters
    std::vector<uint8_t> pattern; // exactly 24 bytes
    int line = 0;
};

struct ModuleSource {
    std::string name;
    std::vector<uint8_t> code;
};

struct TableSource {
    std::string version = "00000000";
    uint16_t format = 0;
    bool marker = true;
    std::vector<uint8_t> infoData; // up to 14 bytes
    size_t infoRecordSize = 90;
    ModuleSource scanModule;
    std::vector<ModuleSource> repairRoutines;
    std::vector<SignatureSource> signatures;
    std::vector<VandalSource> vandals;
    std::vector<MacroSource> macros;
};

// Reads a module or sample file named in the source; empty when it cannot be read.
using ModuleLoader = std::function<std::optional<std::vector<uint8_t>>(const std::string&)>;

struct ParseResult {
    std::optional<TableSource> source;
    std::string error; // "line N: what is wrong"
};

ParseResult ParseTableSource(std::string_view text, const ModuleLoader& loadModule);

// The order of the console's virus list search: upper-case a-z, a leading digit sorts as
// if "~" stood before it; compared as unsigned codes, a prefix before longer names.
std::string VirusListKey(std::string_view name);

} // namespace wd::tables
