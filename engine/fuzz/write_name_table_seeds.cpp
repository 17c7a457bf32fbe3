// Writes the seeds of the name and macro tables' fuzz target: tables the compiler builds
// from a source like the shipped one, in the target's input form.
//   name_tables_fuzz_seeds OUTDIR
#include "name_table_builder.h"
#include "name_tables_input.h"

#include "wd/tables/crc32.h"

#include <filesystem>
#include <fstream>
#include <iostream>

using namespace wd::engine;
namespace tables = wd::tables;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: name_tables_fuzz_seeds OUTDIR\n";
        return 2;
    }
    std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);

    // Both CRCs cover the same 9000 bytes: crcWhole all of them, crcFirst the first 8192.
    std::string object(9000, 'o');
    auto vandal = [&](const char* name, uint16_t kind, uint32_t flags) {
        tables::VandalSource v;
        v.name = name;
        v.kind = kind;
        v.flags = flags;
        const auto* p = reinterpret_cast<const uint8_t*>(object.data());
        v.crcWhole = tables::Crc32(p, object.size());
        v.crcFirst = tables::Crc32(p, 8192);
        v.hasCrc = true;
        return v;
    };
    const std::string pattern = "WDTEST:MACRO:INERT:AUTO!";
    std::vector<tables::MacroSource> macros = {
        {"WD-Test-Macro", {pattern.begin(), pattern.end()}, 0},
        {"WD-Test-!Fixed", std::vector<uint8_t>(24, 'F'), 0},
        {"Winword.CAP", std::vector<uint8_t>(24, 'C'), 0}};
    // names1 carries two vandal entries; names2 carries one, with only the top flag bit set.
    std::string names1 = tables::NameTableFile({vandal("Java", 1, 0), vandal("Other", 5, 0)});
    std::string names2 = tables::NameTableFile({vandal("Generic", 3, 0x80000000)});
    std::string table = tables::MacroTableFile(macros);
    // The 24-byte pattern sits at offsets 3000 and 5024 (3000 + 24 + 2000).
    std::string data = object.substr(0, 3000) + pattern + object.substr(0, 2000) + pattern;

    int n = 0;
    auto write = [&](uint8_t mode, std::string a, std::string b, std::string c, std::string d) {
        fuzz::NameTablesInput in{mode, std::move(a), std::move(b), std::move(c), std::move(d)};
        std::ofstream(dir / ("seed" + std::to_string(n++)), std::ios::binary)
            << fuzz::WriteNameTablesInput(in);
    };
    // Mode 7 supplies all three table files; 7 | 16 adds kCleanRawScan.
    write(7, names1, names2, table, data);
    write(7 | 16, names1, names2, table, data);
    // Mode 5 leaves out wddrv2.oxv, and the files are misplaced: an empty macro table stands in
    // front of names1, and names2 in front of the macro table.
    write(5, tables::MacroTableFile({}) + names1, "", names2 + table, object);
    // Only the macro table, searched over two patterns back to back.
    write(4 | 16, "", "", table, pattern + pattern);
    // kWrongProof with names2 empty, so the proof for wddrv1.oxv is the hash of the empty string.
    write(1 | 8, names1, "", "", data);
    return 0;
}
