#pragma once
// Where a library's "debugger output" goes: appended to the file named by
// WD_DEBUG_SINK when it is set, else nowhere. Text is written as given, no line end
// added; a write from several threads or processes is not interleaved.
#include <string>

namespace wd::platform {

void OutputDebugString(const std::string& text);

} // namespace wd::platform
