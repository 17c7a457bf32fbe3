/*
 * Appends and checks a trailer at the end of an update program. The trailer holds 20 bytes of
 * little-endian fields (version, build time, program length), then an Ed25519 signature over the
 * program followed by those fields, then an eight-byte tag. SignUpdateProgram builds it, and
 * VerifyUpdateProgram checks size, tag, version, length and signature in that order, stopping at
 * the first failure. ReadUpdateFile reads a file under the same size cap. CheckUpdateFor and
 * CheckAgainstMark then compare the verified build time with the target's own trailer and with the
 * recorded mark, and each leaves an already failed check unchanged.
 */
#include "wd/common/update_trailer.h"

#include <cstring>

#include "wd/common/update_mark.h"
#include "wd/platform/files.h"
#include "wd/tables/table_signature.h"

namespace wd::common {
namespace {

namespace pf = wd::platform;

// 4 bytes of version, 8 of build time and 8 of length, at offsets 0, 4 and 12.
constexpr size_t kSignedFieldsSize = 20;
constexpr size_t kSignatureOffset = kSignedFieldsSize;
constexpr size_t kMarkOffset = kSignatureOffset + tables::kEd25519SignatureSize;
constexpr char kMark[] = "WDUPDSIG";
constexpr size_t kMarkSize = sizeof kMark - 1;
// Ties the layout to the trailer size declared for the callers; changing any field size breaks the
// build here.
static_assert(kMarkOffset + kMarkSize == kUpdateTrailerSize);

// Walks from the last byte down, so p[0] ends up least significant. Example: bytes 01 02 00 00
// read as uint32_t give 513 (2, then 2<<8|1).
template <typename T> T ReadLittle(const uint8_t* p) {
    uint64_t v = 0;
    for (size_t i = sizeof(T); i-- > 0;)
        v = v << 8 | p[i];
    return static_cast<T>(v);
}

// Writes the low byte first, the inverse of ReadLittle. A negative build time keeps its
// two's-complement bits.
template <typename T> void PutLittle(std::vector<uint8_t>& out, T value) {
    uint64_t v = static_cast<uint64_t>(value);
    for (size_t i = 0; i < sizeof(T); ++i, v >>= 8)
        out.push_back(static_cast<uint8_t>(v));
}

// The signed message: the program, then the trailer's fields. One buffer, because an
// Ed25519 signature is made over the whole message at once.
std::vector<uint8_t> SignedMessage(std::span<const uint8_t> program,
                                   std::span<const uint8_t> fields) {
    std::vector<uint8_t> message;
    message.reserve(program.size() + fields.size());
    message.insert(message.end(), program.begin(), program.end());
    message.insert(message.end(), fields.begin(), fields.end());
    return message;
}

} // namespace

std::string_view TrailerStatusText(TrailerStatus status) {
    switch (status) {
    case TrailerStatus::Valid:
        return "signature valid";
    case TrailerStatus::Unreadable:
        return "file cannot be read";
    case TrailerStatus::TooLarge:
        return "file too large for an update program";
    case TrailerStatus::NoTrailer:
        return "no signature trailer";
    case TrailerStatus::UnknownVersion:
        return "unknown signature trailer version";
    case TrailerStatus::WrongLength:
        return "signature trailer does not cover the file";
    case TrailerStatus::BadSignature:
        return "signature does not verify";
    case TrailerStatus::OlderBuild:
        return "older than the program it would replace";
    case TrailerStatus::OlderThanInstalled:
        return "older than a build of it installed before";
    case TrailerStatus::MarkDamaged:
        return "the mark of installed builds (WDUPDATE.MRK) is damaged";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

// Every other status, Valid included, maps to NotVerified.
RefusalKind RefusalKindOf(TrailerStatus status) {
    switch (status) {
    case TrailerStatus::OlderBuild:
    case TrailerStatus::OlderThanInstalled:
        return RefusalKind::Older;
    case TrailerStatus::MarkDamaged:
        return RefusalKind::MarkDamaged;
    default:
        return RefusalKind::NotVerified;
    }
}

TrailerCheck VerifyUpdateProgram(std::span<const uint8_t> file, const UpdateKey& key) {
    TrailerCheck check;
    // The size check comes first, so an oversize file is TooLarge even when it has no trailer.
    if (file.size() > kMaxUpdateProgramSize + kUpdateTrailerSize) {
        check.status = TrailerStatus::TooLarge;
        return check;
    }
    // The status is left at its default here, which is the NoTrailer case.
    if (file.size() < kUpdateTrailerSize ||
        std::memcmp(file.data() + file.size() - kMarkSize, kMark, kMarkSize) != 0)
        return check; // NoTrailer
    const size_t programSize = file.size() - kUpdateTrailerSize;
    const uint8_t* trailer = file.data() + programSize;
    // Offsets match the order in which SignUpdateProgram writes the fields.
    check.trailer.version = ReadLittle<uint32_t>(trailer);
    check.trailer.buildTime = ReadLittle<int64_t>(trailer + 4);
    check.trailer.length = ReadLittle<uint64_t>(trailer + 12);
    if (check.trailer.version != kUpdateTrailerVersion) {
        check.status = TrailerStatus::UnknownVersion;
        return check;
    }
    // Bytes added or cut before the trailer fail here, before the signature is checked.
    if (check.trailer.length != programSize) {
        check.status = TrailerStatus::WrongLength;
        return check;
    }
    tables::Ed25519Signature signature{};
    std::memcpy(signature.data(), trailer + kSignatureOffset, signature.size());
    // The message is rebuilt exactly as SignUpdateProgram signs it: program bytes, then the 20
    // field bytes. The signature and tag themselves are not covered.
    const auto message =
        SignedMessage(file.first(programSize), std::span(trailer, kSignedFieldsSize));
    check.status = tables::VerifyEd25519(message, signature, key) ? TrailerStatus::Valid
                                                                  : TrailerStatus::BadSignature;
    return check;
}

std::optional<std::vector<uint8_t>> SignUpdateProgram(std::span<const uint8_t> program,
                                                      int64_t buildTime,
                                                      std::string_view privatePem) {
    // Same cap that VerifyUpdateProgram applies, so signed output never comes back as TooLarge.
    if (program.size() > kMaxUpdateProgramSize)
        return std::nullopt;
    std::vector<uint8_t> fields;
    PutLittle<uint32_t>(fields, kUpdateTrailerVersion);
    PutLittle<int64_t>(fields, buildTime);
    PutLittle<uint64_t>(fields, program.size());
    // If SignEd25519 returns nothing, no output is produced.
    auto signature = tables::SignEd25519(SignedMessage(program, fields), privatePem);
    if (!signature)
        return std::nullopt;
    std::vector<uint8_t> out(program.begin(), program.end());
    out.insert(out.end(), fields.begin(), fields.end());
    out.insert(out.end(), signature->begin(), signature->end());
    out.insert(out.end(), kMark, kMark + kMarkSize);
    return out;
}

std::optional<std::vector<uint8_t>> ReadUpdateFile(const std::string& path, TrailerStatus* why) {
    // Stores the reason only when the caller asked for it.
    auto fail = [why](TrailerStatus status) {
        if (why)
            *why = status;
        return std::nullopt;
    };
    pf::FileHandle file = pf::OpenFile(path, pf::ACCESS_READ, pf::OPEN_EXISTING);
    if (file == pf::INVALID_FILE_HANDLE)
        return fail(TrailerStatus::Unreadable);
    constexpr uint64_t kLimit = kMaxUpdateProgramSize + kUpdateTrailerSize;
    std::vector<uint8_t> bytes;
    // Read to the end rather than trusting the size: the file may grow while it is read.
    uint8_t chunk[64 * 1024];
    bool ok = true;
    for (;;) {
        uint32_t done = 0;
        if (!pf::ReadFile(file, chunk, sizeof chunk, done)) {
            ok = false;
            break;
        }
        if (done == 0)
            break;
        // Stops as soon as the total would pass the cap, so bytes never holds more than kLimit.
        if (bytes.size() + done > kLimit) {
            pf::CloseFile(file);
            return fail(TrailerStatus::TooLarge);
        }
        bytes.insert(bytes.end(), chunk, chunk + done);
    }
    pf::CloseFile(file);
    // A read error after some data was read still counts as unreadable; partial bytes are dropped.
    if (!ok)
        return fail(TrailerStatus::Unreadable);
    return bytes;
}

TrailerCheck CheckUpdateFor(std::span<const uint8_t> download, const std::string& targetPath,
                            const UpdateKey& key) {
    TrailerCheck check = VerifyUpdateProgram(download, key);
    if (!check.Ok())
        return check;
    // A missing or unreadable target, or one whose own trailer does not verify, is not compared,
    // and the download's Valid status stands. Equal times pass. Example: target 100, download 90
    // gives OlderBuild.
    if (auto target = ReadUpdateFile(targetPath)) {
        const TrailerCheck own = VerifyUpdateProgram(*target, key);
        if (own.Ok() && check.trailer.buildTime < own.trailer.buildTime)
            check.status = TrailerStatus::OlderBuild;
    }
    return check;
}

TrailerCheck CheckAgainstMark(TrailerCheck check, const std::string& markFolder,
                              const std::string& program) {
    if (!check.Ok())
        return check;
    // A damaged mark refuses even a valid download. No mark for this program accepts it, and an
    // equal time passes.
    const UpdateMark mark = ReadUpdateMark(markFolder, program);
    if (mark.damaged)
        check.status = TrailerStatus::MarkDamaged;
    else if (mark.buildTime && check.trailer.buildTime < *mark.buildTime)
        check.status = TrailerStatus::OlderThanInstalled;
    return check;
}

} // namespace wd::common
