// Writes the seeds of the fuzz targets over hostile table sets (the table loader's and the
// virus list's): sets the compiler builds, good and damaged, in the targets' input form.
//   engine_fuzz_seeds OUTDIR
#include "table_fixtures.h"
#include "table_set_input.h"

#include <filesystem>
#include <fstream>
#include <iostream>

using namespace wd::engine;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: engine_fuzz_seeds OUTDIR\n";
        return 2;
    }
    std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    int n = 0;
    auto write = [&](const wd::tables::TableSetFiles& files, uint8_t mode, std::string window) {
        fuzz::TableSetInput in;
        in.mode = mode;
        in.table1 = files.table1;
        in.table2 = files.table2;
        in.table3 = files.table3;
        in.signature = files.signature.value_or("");
        in.window = std::move(window);
        std::ofstream(dir / ("seed" + std::to_string(n++)), std::ios::binary)
            << fuzz::WriteInput(in);
    };
    std::string window = std::string("\0\0\0\2", 4) + std::string(200, 'x');
    for (size_t count : {0, 1, 6, 12}) {
        auto src = test::SmallSource(count);
        for (uint8_t mode : {0, 1, 5})
            write(test::BuildSet(src), mode, window);
        wd::tables::BuildOptions broken;
        broken.index = wd::tables::IndexDamage::Cycle;
        if (count > 1)
            write(test::BuildSet(src, broken), 5, window);
    }
    auto src = test::SmallSource(6);
    src.infoRecordSize = 11;
    write(test::BuildSet(src), 5, window);
    // Table file 1 cut short, or grown, between the load and the virus list.
    const wd::tables::TableSetFiles listed = test::BuildSet(test::SmallSource(12));
    for (size_t keep : {size_t{0}, size_t{200}, listed.table1.size() - 1})
        write(listed, fuzz::kLaterStepsDone | fuzz::kReplaceTable1, listed.table1.substr(0, keep));
    write(listed, fuzz::kLaterStepsDone | fuzz::kReplaceTable1, listed.table1 + listed.table1);
    return 0;
}
