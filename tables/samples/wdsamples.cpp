// wdsamples OUTDIR: writes the vandal samples that the shipped name tables list.
#include "vandal_samples.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

// Writes each kShippedSamples entry into OUTDIR under its file name, replacing any existing file.
// Exits with 2 on wrong usage and 1 on a failed write or any exception from the builders or the
// filesystem.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: wdsamples OUTDIR\n", stderr);
        return 2;
    }
    try {
        std::filesystem::path dir = argv[1];
        // Succeeds if the directory already exists; a failure throws and is caught below.
        std::filesystem::create_directories(dir);
        for (const auto& sample : wd::tables::kShippedSamples) {
            auto bytes = wd::tables::ShippedSample(sample);
            std::ofstream out(dir / sample.fileName, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
            // A file that failed to open leaves the stream failed as well, so this one check
            // covers both opening and writing.
            if (!out) {
                std::fprintf(stderr, "wdsamples: cannot write %s\n", sample.fileName);
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wdsamples: %s\n", e.what());
        return 1;
    }
    return 0;
}
