#pragma once
// Every fixed size and bound of the engine shell library, in one place. It lives below
// include/wd/engine so that no search path holds a bare limits.h, which the compiler's
// own <limits.h> would pick up in place of the system's.
#include "wd/tables/table_format.h"

#include <cstddef>
#include <cstdint>

namespace wd::engine {

// The work buffer shared by the search, the scanners and the code modules: a head of
// fields, then the data area the search looks at.
inline constexpr size_t kWorkBufferSize = 8212;
inline constexpr size_t kWorkHeadSize = 20;
inline constexpr size_t kWorkDataSize = kWorkBufferSize - kWorkHeadSize; // 8192
inline constexpr size_t kWorkStartOffset = 0;  // unsigned 16-bit window start
inline constexpr size_t kWorkLengthOffset = 2; // unsigned 16-bit window length
// Hits are reported relative to this data offset (where the file scan puts the entry).
inline constexpr int kMatchOrigin = 2048;

inline constexpr size_t kRepairRoutineSize = 2048;

// Signature patterns: bytes 0 and 1 are the key; a length outside 3..24 never matches.
inline constexpr uint8_t kMinPatternLength = 3;
inline constexpr uint8_t kMaxPatternLength = 24;
// Wildcard bit b stands for pattern byte b + 1; only bytes 2 to 16 can be wildcards.
inline constexpr size_t kLastWildcardByte = 16;

// Table file 1 can hold at most this many records: the count is a 16-bit value.
inline constexpr size_t kMaxRecords = 0xFFFF;

inline constexpr size_t kVirusNameSize = 20;
inline constexpr size_t kPathBufferSize = 260;

// Debug log.
inline constexpr size_t kLogLineSize = 1000; // a line is cut at 999 characters
inline constexpr size_t kLogRuleWidth = 71;  // the '=' line that opens a header
inline constexpr size_t kVersionStringSize = 260;

} // namespace wd::engine
