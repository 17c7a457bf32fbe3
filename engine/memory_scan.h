#pragma once
// The memory scan (scan function 9): the DOS chain of memory control blocks, and the
// memory just below the top that the BIOS reports, searched with the signature tree for
// viruses that stay in memory. Memory is read only through the engine (requests 140 and
// 141).
namespace wd::engine {

// Runs on the current block: Status, and on a find VirusName, Flags and Handle (the
// segment of the memory control block, or the top segment).
void ScanMemory();

} // namespace wd::engine
