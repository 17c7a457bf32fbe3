// Writes the seeds of the file scan's fuzz target: every inert test virus in its clean
// program, as a file and as an archive member, the clean programs, the anti-virus test
// file, the hostile applet and control samples, and, when the folder of outside Office
// documents is given, documents with a macro virus of the shipped macro table, alone and
// with a file virus's signature beside it, in the target's input form.
//   file_scan_fuzz_seeds OUTDIR CLEAN-PROGRAM-FOLDER SAMPLE-FOLDER [OFFICE-FOLDER]
#include "file_scan_input.h"
#include "office_scan_documents.h"
#include "test_viruses.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

namespace fs = std::filesystem;
using namespace wd::engine;
using namespace wd::tables::testviruses;

namespace {

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The texts of the shipped tables' WD-Test-Macro and WD-Test-Com.
constexpr char kShippedMacro[] = "WDTEST:MACRO:INERT:AUTO!";
constexpr char kShippedCom[] = "WDTEST:COM:INERT:PATTERN";

// The signature in the header's last bytes, the end of its list of FAT sectors, which a
// document of at most 103 FAT sectors does not use: the scan finds it, and no removal of
// the macro virus takes it out.
std::string HeaderHit(std::string document) {
    const std::string com = kShippedCom;
    document.replace(512 - com.size(), com.size(), com);
    return document;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::cerr << "usage: file_scan_fuzz_seeds OUTDIR CLEAN-PROGRAM-FOLDER SAMPLE-FOLDER "
                     "[OFFICE-FOLDER]\n";
        return 2;
    }
    const fs::path dir = argv[1];
    const fs::path clean = argv[2];
    fs::create_directories(dir);
    int n = 0;
    auto write = [&](uint8_t form, const std::string& name, const std::string& content) {
        std::ofstream(dir / ("seed" + std::to_string(n++)), std::ios::binary)
            << fuzz::WriteFileScanInput({form, name, content});
    };
    for (const TestVirus& v : All()) {
        const std::string host = Read(clean / v.host);
        if (host.empty()) {
            std::cerr << "file_scan_fuzz_seeds: cannot read " << (clean / v.host) << '\n';
            return 1;
        }
        const std::string infected = v.infect(host);
        write(0, v.fileName, infected);
        write(fuzz::kArchiveMember, v.fileName, infected);
        write(fuzz::kLongFolder, v.fileName, infected + std::string(100, 'Z'));
        write(0, v.host, host);
    }
    write(0, "EICAR.COM", EicarTestFile());
    for (const auto& entry : fs::directory_iterator(argv[3]))
        if (entry.is_regular_file())
            write(0, entry.path().filename().string(), Read(entry.path()));
    if (argc == 5 && fs::is_directory(argv[4])) {
        // The macro alone, the file virus's signature in the header, and the signature in
        // the infected macro itself (in the scanned first 6 KiB of the Excel 97 workbook,
        // so that the cleaning takes it out).
        const std::string macro = kShippedMacro;
        for (const std::string& pattern : {macro, macro + kShippedCom})
            for (const wd::engine::test::InfectedDocument& d :
                 wd::engine::test::SmallInfectedDocuments(argv[4], pattern)) {
                const char* name = d.name.rfind("Word", 0) == 0 ? "A.DOC" : "A.XLS";
                write(0, name, d.bytes);
                if (pattern == macro)
                    write(0, name, HeaderHit(d.bytes));
            }
    }
    return 0;
}
