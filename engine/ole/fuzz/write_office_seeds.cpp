// Writes the seeds of the Office fuzz targets: the writer's documents and their faults,
// VBA projects, Word 6/95 macro tables put into the outside documents, and those
// documents themselves when the folder of them is given.
//   office_fuzz_seeds OUTDIR [OFFICE_FIXTURES_DIR]
#include "office_samples.h"
#include "office_scan_documents.h"
#include "vba_module_builder.h"
#include "word6_table_builder.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

using namespace wd::engine::test;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    // Without an output folder it prints the usage line and exits with 2; the fixtures folder may
    // be left out.
    if (argc < 2) {
        std::cerr << "usage: office_fuzz_seeds OUTDIR [OFFICE_FIXTURES_DIR]\n";
        return 2;
    }
    fs::path dir = argv[1];
    fs::create_directories(dir);
    // Seeds are named seed0, seed1 and so on in the order written, so no seed overwrites another
    // in one run.
    int n = 0;
    auto write = [&](const std::string& bytes) {
        std::ofstream(dir / ("seed" + std::to_string(n++)), std::ios::binary) << bytes;
    };
    // Each writer fault damages a freshly written Word 6/95 compound file, giving one seed per
    // fault.
    for (const SampleFault& f : WriterFaults()) {
        ole::OleImage image = ole::WriteCompoundFile(SampleWord6Document(f.smallWordDocument));
        f.damage(image);
        write(image.bytes);
    }
    Vba5Module module;
    module.lines = {PcodeLine{{1, 2, 3}}, PcodeLine{{0x40DC, 2, 1, 2}}};
    module.source = "Sub AutoOpen()\r\nEnd Sub\r\n";
    const std::string clean = BuildVba5Module(module);
    // The second module keeps the first one's source, but its lines come from ForgePcode.
    module.lines = ForgePcode(0x55E14CFE);
    write(ProjectDocument({{"Module1", clean}, {"Module2", BuildVba5Module(module)}}));
    write(ProjectDocument({{"Sheet1", clean}}, false));

    // Fixture seeds are added only when the second argument names an existing directory.
    if (argc > 2 && fs::is_directory(argv[2])) {
        for (const InfectedDocument& d : SmallInfectedDocuments(argv[2]))
            write(d.bytes);
        Word6TablePlan plan;
        plan.version = 2;
        plan.decoy = true;
        // The AutoOpen macro's text carries the Word 6/95 pattern that the fuzz targets load as
        // Winword.CAP.
        plan.macros = {{"ToolsMacro", std::string(40, 't'), 0, {"Tools"}},
                       {"AutoOpen", "xx WD-TEST-WORD6-MACRO-PAT! xx", 0x33, {"Opens"}},
                       {"S", "short", 0, {}}};
        // Every regular file under the fixtures folder, at any depth, becomes a seed as it is. The
        // three named Word documents also give a second seed with the plan's macro table injected.
        for (const auto& e : fs::recursive_directory_iterator(argv[2])) {
            if (!e.is_regular_file())
                continue;
            std::ifstream in(e.path(), std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), {}};
            write(bytes);
            const std::string name = e.path().filename().string();
            if (name == "Word6.doc" || name == "Word95.doc" || name == "Bug60942.doc")
                write(InjectWord6Macros(bytes, plan, true).document);
        }
    }
    return 0;
}
