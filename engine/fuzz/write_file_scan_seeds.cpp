// Writes the seeds of the file scan's fuzz target: every inert test virus in its clean
// program, as a file and as an archive member, the clean programs, the anti-virus test
// file, the hostile applet and control samples, and, when the folder of outside Office
// documents is given, documents with a macro virus of the shipped macro table, alone and
// with a file virus's signature beside it, in the target's input form.
//   file_scan_fuzz_seeds OUTDIR CLEAN-PROGRAM-FOLDER SAMPLE-FOLDER [OFFICE-FOLDER]
#include "compound_file_writer.h"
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

// The document laid out again with the stream that holds text in front, right after the
// header: the scan module reads only a document's first 6 KiB, and a Word 97 or Excel 5/95
// document keeps its modules behind streams larger than that.
std::string WithStreamFirst(const std::string& document, const std::string& text) {
    namespace ole = wd::engine::test::ole;
    ole::OleFile file = ole::ReadCompoundFile(document);
    for (size_t i = 1; i < file.entries.size(); ++i)
        if (file.entries[i].type == ole::kTypeStream &&
            file.entries[i].data.find(text) != std::string::npos) {
            file.first = static_cast<int32_t>(i);
            break;
        }
    return ole::WriteCompoundFile(file).bytes;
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
        // the infected macro itself, where the scan finds it and the cleaning takes it out:
        // in the bytes the scan reads, and as the file holds it where a Word 6/95 macro is
        // stored under its key.
        using wd::engine::test::InfectedDocument;
        using wd::engine::test::SmallInfectedDocuments;
        const std::string macro = kShippedMacro;
        const std::string com = kShippedCom;
        std::string scrambledCom = com;
        for (char& c : scrambledCom)
            c = static_cast<char>(c ^ wd::engine::test::kWord6InfectedKey);
        auto name = [](const InfectedDocument& d) {
            return d.name.rfind("Word", 0) == 0 ? "A.DOC" : "A.XLS";
        };
        for (const InfectedDocument& d : SmallInfectedDocuments(argv[4], macro)) {
            write(0, name(d), d.bytes);
            write(0, name(d), HeaderHit(d.bytes));
        }
        const std::vector<InfectedDocument> plain = SmallInfectedDocuments(argv[4], macro + com);
        const std::vector<InfectedDocument> keyed =
            SmallInfectedDocuments(argv[4], macro + scrambledCom);
        for (size_t i = 0; i < plain.size(); ++i) {
            const InfectedDocument& d = plain[i].name == "Word 6" ? keyed[i] : plain[i];
            write(0, name(d), WithStreamFirst(d.bytes, com));
        }
    }
    return 0;
}
