/*
 * Builds update programs for tests from the record_args program beside the test binaries. It signs
 * them through common::SignUpdateProgram with the PEM key read from the file named by
 * WD_UPDATES_SIGNING_KEY.
 */
#include "update_programs.h"

#include <sys/stat.h>

#include "test_env.h"
#include "wd/common/update_trailer.h"
#include "wd/tables/table_signature.h"

namespace wd::test {
namespace {

std::string Text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// When signing yields no bytes, the result is an empty string.
std::string Sign(const std::string& program, int64_t buildTime, const std::string& pem) {
    const auto out = common::SignUpdateProgram(
        std::span(reinterpret_cast<const uint8_t*>(program.data()), program.size()), buildTime,
        pem);
    return out ? Text(*out) : std::string();
}

} // namespace

std::string UpdateSigningKey() {
    // An empty macro value means the build has no key; the key file is read as raw bytes.
    const std::string file = WD_UPDATES_SIGNING_KEY;
    return file.empty() ? std::string() : ReadFile(file);
}

std::string SignedUpdate(const std::string& program, int64_t buildTime) {
    return Sign(program, buildTime, UpdateSigningKey());
}

std::string RecorderUpdate(UpdateVariant variant, int64_t buildTime) {
    const std::string program = ReadFile(TestBuildDir() / "record_args");
    switch (variant) {
    case UpdateVariant::Signed:
        return SignedUpdate(program, buildTime);
    case UpdateVariant::Unsigned:
        return program;
    case UpdateVariant::Tampered: {
        std::string bytes = SignedUpdate(program, buildTime);
        // Flipping the lowest bit of the middle byte keeps the length the same. Example: a
        // 1000-byte signed result has byte 500 changed.
        bytes[bytes.size() / 2] ^= 0x01;
        return bytes;
    }
    case UpdateVariant::ForeignKey:
        // A fresh key pair on each call, so the signature is made with a key other than the
        // build's.
        return Sign(program, buildTime, tables::GenerateKeyPair()->privatePem);
    }
    // Reached only for a value outside the enumerators, which gets the unsigned program.
    return program;
}

void WriteProgram(const std::filesystem::path& file, const std::string& bytes) {
    WriteFile(file, bytes);
    // Mode 0755 lets the tests execute the written file.
    chmod(file.c_str(), 0755);
}

} // namespace wd::test
