#pragma once
// The macro pattern table, step 768 of the initialisation.
#include "wd/engine/records.h"

namespace wd::engine {

int LoadMacroTable(ScanBlock* block);
int FreeMacroTable();

} // namespace wd::engine
