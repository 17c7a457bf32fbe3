#pragma once
// VBA module streams of the Office 97 layout: their p-code checksum against the known
// VBA viruses, and otherwise the macro patterns in the bytes after the p-code (the tail).
#include "document_context.h"

#include <cstdint>

namespace wd::engine {

// Known checksums of the p-code of VBA viruses.
inline constexpr uint32_t kVbaKnownChecksums[] = {0x4499D255, 0xF761CDEB, 0x55E14CFE, 0xE4F3949F};
// Known to the scan module's service only; the document scan leaves it to the patterns.
inline constexpr uint32_t kVbaServiceOnlyChecksum = 0xC75367C4;

// One module stream (first sector and size from its directory entry): 2 a virus, -3
// none, -5 not a module of this layout, -1 the engine failed. The tail's first bytes
// are left in ctx.Buffer.
int8_t CheckVbaModule(DocumentContext& ctx, int32_t start, uint32_t size);

// Follows a module stream's fields to its p-code: 0 when the 0xCAFE mark stands where
// they lead, -5 when it does not or a field lies outside the stream, -1 when the engine
// failed.
int8_t FindPcodeMark(DocumentContext& ctx, int32_t start, uint32_t size);

// The scan module's reader state as the service reaches it: the state itself
// (kModuleReaderStateSize bytes), its output buffer (kDocumentBufferSize bytes), and
// the FAT-sector list and mini FAT it names (null when empty).
struct ModuleReaderView {
    uint8_t* state = nullptr;
    uint8_t* output = nullptr;
    const uint8_t* fatSectorList = nullptr;
    const uint8_t* miniFat = nullptr;
};

// Offsets of the reader state's fields.
namespace reader_state {
inline constexpr uint32_t kCounter = 0;
inline constexpr uint32_t kOutput = 1026;
inline constexpr uint32_t kHandle = 1030;
inline constexpr uint32_t kHandedBack = 1058;
inline constexpr uint32_t kFatSectorCount = 1060;
inline constexpr uint32_t kCurSector = 1064;
inline constexpr uint32_t kCachedFatIndex = 1068;
inline constexpr uint32_t kFatCache = 1072;
inline constexpr uint32_t kMiniCutoff = 1588;
inline constexpr uint32_t kMiniStreamStart = 1592;
inline constexpr uint32_t kCleared = 1598;
inline constexpr uint32_t kIoInMini = 1602;
inline constexpr uint32_t kFatSectorList = 1608;
inline constexpr uint32_t kMiniFat = 1612;
inline constexpr uint32_t kMiniCursor = 1616;
inline constexpr uint32_t kMiniFatStart = 1620;
inline constexpr uint32_t kMiniFatBytes = 1624;
} // namespace reader_state

// The analysis of one module stream for the scan module (service FE): hands back the
// tail's bytes, or a 24-byte block for a known checksum, and moves the reader state's
// cursors on. 0 done; 0xFFFB the stream is not a module of this layout (the state is then
// as it was); kVbaAnalysisFailed when engine memory was refused (the state as it was).
inline constexpr uint32_t kVbaAnalysisFailed = 0xFFFFFFFF;
uint32_t AnalyzeVbaModule(const ModuleReaderView& view, int32_t start, uint32_t size);

} // namespace wd::engine
