#pragma once
// File and text utilities of the updater.
#include <cstdint>
#include <string>
#include <string_view>

#include "wd/outside/welkaro.h"

namespace wd::updater {

using SystemTime = wd::outside::NetSystemTime;

// ReadFileText never reads more than this many bytes.
inline constexpr uint32_t kMaxFileText = 10000;

// True on Windows NT; false on Windows 95 and its family (WD_PLATFORM_ID=1) and on
// Win32s, whose version numbers have the highest bit set.
bool IsWindowsNT();

// The file's last-write time in UTC. False when the file does not exist or is no file
// (a folder) or its time cannot be read; Date is then undefined.
bool GetFileDate(const std::string& name, SystemTime& date);

// Text unchanged when it fits Width; else its first h characters, "...", and its last
// h + 1 characters, h = (Width - 3) div 2. A width of 38 gives 38 characters, 39 gives 40.
std::string ShortenMiddle(std::string_view text, int width);

// Up to Count bytes (0 or above kMaxFileText: kMaxFileText) from byte Offset, counted
// from 1 (0 and 1 both read from the start), cut before the first NUL. Empty when the
// file cannot be opened or read there.
std::string ReadFileText(const std::string& name, uint32_t offset, uint32_t count);

} // namespace wd::updater
