#pragma once
// Step codes of the initialisation (scan function 0). The step in progress is kept in
// InitStep and handed back in the request's Error field, so a caller can tell where a
// load stopped.
#include <cstdint>

namespace wd::engine::step {

inline constexpr uint16_t kAllocScanTables = 0x001;
inline constexpr uint16_t kLoadScanModule = 0x100;
inline constexpr uint16_t kLoadSignatureTree = 0x200;
inline constexpr uint16_t kLoadMacroTable = 0x300;
inline constexpr uint16_t kLoadNameTables = 0x350;
inline constexpr uint16_t kDone = 0x400;

// AllocScanTables
inline constexpr uint16_t kAllocWorkBuffer = 257;
inline constexpr uint16_t kOpenTable2 = 258;
inline constexpr uint16_t kReadModuleLength = 259;
inline constexpr uint16_t kAllocScanModule = 260;
inline constexpr uint16_t kAllocRepairRoutine = 261;
inline constexpr uint16_t kCloseTable2 = 262;
inline constexpr uint16_t kOpenTable1 = 263;
inline constexpr uint16_t kSizeTable1 = 264;
inline constexpr uint16_t kAllocNodeArray = 265;
inline constexpr uint16_t kCloseTable1 = 266;

// LoadCodeModule
inline constexpr uint16_t kOpenModuleFile = 513;
inline constexpr uint16_t kSeekModule = 514;
inline constexpr uint16_t kReadModule = 515;
inline constexpr uint16_t kCheckModule = 516;
inline constexpr uint16_t kCloseModuleFile = 517;

// LoadSignatureTree
inline constexpr uint16_t kOpenTable3 = 769;
inline constexpr uint16_t kSizeTable3 = 770;
inline constexpr uint16_t kCheckIndexSize = 771;
inline constexpr uint16_t kOpenRecords = 772;
inline constexpr uint16_t kReadIndex = 773;
inline constexpr uint16_t kCloseIndex = 774;
inline constexpr uint16_t kReadInfoRecord = 775;
inline constexpr uint16_t kCloseRecords = 776;

} // namespace wd::engine::step
