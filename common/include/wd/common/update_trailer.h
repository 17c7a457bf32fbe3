#pragma once
// Update programs carry a signature trailer at their end: the publisher's Ed25519
// signature over the program and the trailer's own fields. The updater checks it before
// it installs a downloaded program, the console before it runs an update program; a
// program without a valid trailer is refused by both.
//
// The trailer follows the program's own bytes; 92 bytes, numbers little-endian:
//    0  format version (uint32, kUpdateTrailerVersion)
//    4  build time (int64, seconds since 1970-01-01 UTC)
//   12  length of the program before the trailer (uint64): the trailer covers all of it
//   20  Ed25519 signature over the program followed by bytes 0 to 19 of the trailer
//   84  "WDUPDSIG"
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wd::common {

inline constexpr uint32_t kUpdateTrailerVersion = 1;
inline constexpr size_t kUpdateTrailerSize = 92;
// The largest program a trailer may cover; a file is never read beyond this and its
// trailer, so a huge or endless file cannot exhaust memory.
inline constexpr uint64_t kMaxUpdateProgramSize = 64u << 20;

using UpdateKey = std::array<uint8_t, 32>;
// The publisher's key, made by the build from its key file.
extern const UpdateKey kUpdatePublisherKey;

struct UpdateTrailer {
    uint32_t version = 0;
    int64_t buildTime = 0;
    uint64_t length = 0;
};

enum class TrailerStatus {
    Valid,
    Unreadable,         // the file cannot be opened or read
    TooLarge,           // more than kMaxUpdateProgramSize before a trailer
    NoTrailer,          // too short, or no trailer mark at the end
    UnknownVersion,     // a format this program does not know
    WrongLength,        // the trailer does not cover exactly the bytes before it
    BadSignature,       // not signed with the key, or changed since
    OlderBuild,         // signed, but older than the program it would replace
    OlderThanInstalled, // signed, but older than a build of it installed before
    MarkDamaged,        // the mark of installed builds cannot be trusted (update_mark.h)
};
// A short English reason for standard error.
std::string_view TrailerStatusText(TrailerStatus status);

// What a refusal tells the user; the updater and the console each have their own words
// for the three.
enum class RefusalKind {
    NotVerified, // no valid signature, or the file cannot be read
    Older,       // older than the installed program or a build installed before
    MarkDamaged, // the mark of installed builds cannot be trusted
};
RefusalKind RefusalKindOf(TrailerStatus status);

struct TrailerCheck {
    TrailerStatus status = TrailerStatus::NoTrailer;
    UpdateTrailer trailer; // filled in once the trailer's fields could be read
    bool Ok() const { return status == TrailerStatus::Valid; }
};

// Checks a whole file (program and trailer) against the key.
TrailerCheck VerifyUpdateProgram(std::span<const uint8_t> file,
                                 const UpdateKey& key = kUpdatePublisherKey);

// The program followed by its trailer; nothing when the key is unusable or the program
// is larger than kMaxUpdateProgramSize.
std::optional<std::vector<uint8_t>>
SignUpdateProgram(std::span<const uint8_t> program, int64_t buildTime, std::string_view privatePem);

// The bytes of a file (Windows-form or host path), read at most up to
// kMaxUpdateProgramSize + kUpdateTrailerSize; nothing, with Unreadable or TooLarge in
// why, when it cannot be read whole within that bound.
std::optional<std::vector<uint8_t>> ReadUpdateFile(const std::string& path,
                                                   TrailerStatus* why = nullptr);

// The updater's check of a downloaded program before it replaces Target: it verifies,
// and its build time is not older than the one in Target's own trailer when Target has
// a valid trailer. A missing target, or one without a valid trailer, sets no bound here;
// the mark of installed builds (CheckAgainstMark) does.
TrailerCheck CheckUpdateFor(std::span<const uint8_t> download, const std::string& targetPath,
                            const UpdateKey& key = kUpdatePublisherKey);

// A check that passed, held against the mark of installed builds of Program in
// MarkFolder (update_mark.h): OlderThanInstalled below the mark, MarkDamaged when the
// mark cannot be trusted. A failed check is returned as it is.
TrailerCheck CheckAgainstMark(TrailerCheck check, const std::string& markFolder,
                              const std::string& program);

} // namespace wd::common
