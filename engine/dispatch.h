#pragma once
// The scan-function dispatcher behind CALLSCANENGINE: checks the two records, runs one of
// the eighteen scan functions and writes the trace and timing lines.
#include "library_state.h"
#include "wd/engine/records.h"

#include <cstdint>
#include <functional>

namespace wd::engine {

void DispatchScanFunction(EngineRequest* request, ScanBlock* block);

// Scan function 0: loads a new table set and puts it in place of the one in use only
// when every step succeeded. Answers through the block's status and the request's Error.
void InitialiseTables(ScanBlock* block);
// Scan function 1.
void TerminateTables(ScanBlock* block);

// The steps of the macro table and the name tables, loading into the set being built.
// Tests stand in for them to reach a loaded set; the library always runs the real ones.
struct LaterTableSteps {
    int (*loadMacroTable)(ScanBlock*, TableSet&);
    int (*loadNameTables)(TableSet&);
};
void SetLaterTableSteps(const LaterTableSteps& steps);
LaterTableSteps RealLaterTableSteps();

// The clock of the timing lines, in milliseconds (a monotonic one); tests set their own,
// an empty one puts the monotonic clock back.
void SetDispatchClock(std::function<int64_t()> nowMs);

} // namespace wd::engine
