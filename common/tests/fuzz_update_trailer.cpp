// Fuzzes the update programs' trailer reader: any file is checked without harm, and
// what the fuzzer hands over, once signed, verifies with its fields and stops verifying
// when one byte changes. The same input as a mark file of installed builds: whatever
// reads as marks is written back to the same marks.
#include <cstddef>
#include <cstdint>
#include <span>

#include "wd/common/update_mark.h"
#include "wd/common/update_trailer.h"
#include "wd/tables/table_signature.h"

namespace {

void Require(bool condition) {
    if (!condition)
        __builtin_trap();
}

const wd::tables::KeyPair& Key() {
    static const wd::tables::KeyPair key = *wd::tables::GenerateKeyPair();
    return key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace wd::common;
    const std::span<const uint8_t> file(data, size);

    const TrailerCheck asFile = VerifyUpdateProgram(file, Key().publicKey);
    Require(!asFile.Ok()); // nobody but this target holds the key
    VerifyUpdateProgram(file);

    // The input as a program: signed, it verifies; changed, it does not.
    const int64_t time = size >= 8 ? static_cast<int64_t>(data[0]) << 40 | data[size - 1] : -1;
    auto signedFile = SignUpdateProgram(file, time, Key().privatePem);
    Require(signedFile.has_value());
    const TrailerCheck check = VerifyUpdateProgram(*signedFile, Key().publicKey);
    Require(check.Ok() && check.trailer.buildTime == time && check.trailer.length == size);
    (*signedFile)[size ? data[0] % size : 0] ^= 0x80;
    Require(!VerifyUpdateProgram(*signedFile, Key().publicKey).Ok());

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto marks = ParseUpdateMarks(text))
        Require(ParseUpdateMarks(FormatUpdateMarks(*marks)) == marks);
    return 0;
}
