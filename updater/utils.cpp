/*
 * Helpers for the updater: a platform check, a file's last-write time as calendar fields,
 * shortening display strings in the middle, and reading a file's leading text. OpenedFile closes
 * its handle when it leaves scope, so every early return in GetFileDate and ReadFileText releases
 * the file.
 */
#include "wd/updater/utils.h"

#include <ctime>

#include "wd/platform/files.h"
#include "wd/platform/system.h"

namespace wd::updater {
namespace {

namespace pf = wd::platform;

// FILETIME counts 100-nanosecond ticks.
constexpr uint64_t kFileTimeTicksPerSecond = 10'000'000;
// Seconds from 1601-01-01, where FILETIME counts from, to 1970-01-01.
constexpr int64_t kFileTimeToUnixSeconds = 11'644'473'600;

class OpenedFile {
public:
    explicit OpenedFile(const std::string& name)
        : handle_(pf::OpenFile(name, pf::ACCESS_READ, pf::OPEN_EXISTING)) {}
    ~OpenedFile() {
        if (handle_ != pf::INVALID_FILE_HANDLE)
            pf::CloseFile(handle_);
    }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;
    bool Ok() const { return handle_ != pf::INVALID_FILE_HANDLE; }
    pf::FileHandle Handle() const { return handle_; }

private:
    pf::FileHandle handle_;
};

} // namespace

bool IsWindowsNT() {
    return pf::PlatformId() == pf::VER_PLATFORM_WIN32_NT;
}

// The lastWrite ticks become Unix seconds, and gmtime_r turns them into UTC fields; years past
// 30827 are refused. Milliseconds come from the leftover ticks: a remainder of 1,234,567 ticks
// divided by 10,000 gives 123 ms. Returns false and leaves date untouched when the file cannot be
// opened or read.
bool GetFileDate(const std::string& name, SystemTime& date) {
    OpenedFile file(name);
    pf::FileTimes times;
    if (!file.Ok() || !pf::GetFileTimes(file.Handle(), times))
        return false;
    const std::time_t seconds = static_cast<std::time_t>(
        static_cast<int64_t>(times.lastWrite / kFileTimeTicksPerSecond) - kFileTimeToUnixSeconds);
    std::tm utc{};
    if (!gmtime_r(&seconds, &utc) || utc.tm_year + 1900 > 30827)
        return false;
    date.wYear = static_cast<uint16_t>(utc.tm_year + 1900);
    date.wMonth = static_cast<uint16_t>(utc.tm_mon + 1);
    date.wDayOfWeek = static_cast<uint16_t>(utc.tm_wday);
    date.wDay = static_cast<uint16_t>(utc.tm_mday);
    date.wHour = static_cast<uint16_t>(utc.tm_hour);
    date.wMinute = static_cast<uint16_t>(utc.tm_min);
    date.wSecond = static_cast<uint16_t>(utc.tm_sec);
    date.wMilliseconds = static_cast<uint16_t>(times.lastWrite % kFileTimeTicksPerSecond / 10'000);
    return true;
}

// For example, "abcdefghij" with width 7 gives h = 2, so the result is "ab...hij". Width 1 gives h
// = -1 and a tail of 0, so the result is "...". A width at or above the length returns the text
// unchanged.
std::string ShortenMiddle(std::string_view text, int width) {
    const int length = static_cast<int>(text.size());
    if (width >= length)
        return std::string(text);
    const int h = (width - 3) / 2; // truncated toward zero, also below 0
    std::string out(text.substr(0, static_cast<size_t>(h > 0 ? h : 0)));
    out += "...";
    const int tail = h + 1 > 0 ? h + 1 : 0;
    out += text.substr(static_cast<size_t>(length - tail));
    return out;
}

// offset is 1-based: 0 and 1 both read from the start, and 5 seeks to byte 4. A count of 0 or
// above kMaxFileText reads kMaxFileText bytes. The text stops at the first NUL byte, and any
// failure or a read of zero bytes gives an empty string.
std::string ReadFileText(const std::string& name, uint32_t offset, uint32_t count) {
    OpenedFile file(name);
    if (!file.Ok())
        return {};
    if (offset > 1 && pf::SeekFile(file.Handle(), offset - 1, pf::FILE_BEGIN) < 0)
        return {};
    if (count == 0 || count > kMaxFileText)
        count = kMaxFileText;
    char buffer[kMaxFileText];
    uint32_t done = 0;
    if (!pf::ReadFile(file.Handle(), buffer, count, done) || done == 0)
        return {};
    std::string_view bytes(buffer, done);
    return std::string(bytes.substr(0, bytes.find('\0')));
}

} // namespace wd::updater
