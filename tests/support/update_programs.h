#pragma once
// Update programs for tests: the argument recorder (common/tests/record_args.cpp) as an
// update program, signed with the build's update key, and the ways a program can fail its
// check. Run with WD_RECORD_ARGS and WD_RECORD_PLACE, it writes where it ran from.
#include <cstdint>
#include <filesystem>
#include <string>

namespace wd::test {

// The build time the signed variants carry unless told otherwise (2020-03-07).
inline constexpr int64_t kUpdateBuildTime = 1583539200;

enum class UpdateVariant {
    Signed,     // signed with the build's update key
    Unsigned,   // no trailer
    Tampered,   // signed, then one byte of the program flipped
    ForeignKey, // signed with a key of its own
};

// The build's private update key (PEM); empty when the build has none, and tests that
// sign skip then.
std::string UpdateSigningKey();

// The recorder as the variant makes it; Signed and Tampered carry BuildTime.
std::string RecorderUpdate(UpdateVariant variant, int64_t buildTime = kUpdateBuildTime);

// Bytes signed with the build's update key.
std::string SignedUpdate(const std::string& program, int64_t buildTime = kUpdateBuildTime);

// Writes Bytes to File with mode 0755.
void WriteProgram(const std::filesystem::path& file, const std::string& bytes);

} // namespace wd::test
