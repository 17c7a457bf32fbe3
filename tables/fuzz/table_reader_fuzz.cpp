// The publisher's reader of built table sets (dump and verify) over files of any
// content, with and without a key to check the signature file against.
#include "table_reader.h"

#include "table_set_input.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    wd::engine::fuzz::TableSetInput in;
    if (!wd::engine::fuzz::ParseInput(data, size, in))
        return 0;
    wd::tables::TableSetFiles files{in.table1, in.table2, in.table3, {}};
    if (!(in.mode & 8))
        files.signature = in.signature;
    // The window's bytes stand for the name tables and the macro table.
    if (in.mode & 32)
        files.names1 = in.window;
    if (in.mode & 64)
        files.names2 = in.window;
    if (in.mode & 128)
        files.macros = in.window;
    static const wd::tables::PublicKey key = wd::tables::GenerateKeyPair()->publicKey;
    auto report = wd::tables::ReadTableSet(files, in.mode & 16 ? &key : nullptr);
    // The dump is stable: the same files read the same.
    if (report.dump != wd::tables::ReadTableSet(files, in.mode & 16 ? &key : nullptr).dump)
        std::abort();
    return 0;
}
