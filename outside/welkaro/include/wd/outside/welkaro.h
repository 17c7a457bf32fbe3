#pragma once
// WELKARO.DLL, the internet library: file transfers (HTTP with a date, FTP without)
// and mail (SMTP), each on a thread of its own that reports to a window.
//
// The programs load the library by name and resolve the exports by these names; the
// function types below are what GetProcAddress gives. Strings are NUL-terminated
// single-byte texts; handles are 32-bit, 0 = none.
//
// A started transfer or mail posts WM_NET_NOTIFY to its window (GetFileBegin's
// argument 4; for a mail the process's main window): NET_PROGRESS when the percentage
// changes, for a transfer the three NET_SERVER_* dates when the server gave one, and
// always exactly one NET_DONE last, with a NetResult as lParam. Nothing is posted once
// GetFileEnd has returned.
#include <cstdint>

namespace wd::outside {

// A window of the platform's window-message layer, as a 32-bit value.
using NetWindow = uint32_t;
// A transfer or mail; 0 when it did not start.
using NetHandle = uint32_t;

// The layout of a Windows SYSTEMTIME (16 bytes). Of the local copy's date the library
// sends the whole time, year to second, taken as UTC; it reads neither the day of the
// week nor the milliseconds.
struct NetSystemTime {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};
static_assert(sizeof(NetSystemTime) == 16);

// The notification message (WM_USER + 10) and its wParam codes.
inline constexpr uint32_t WM_NET_NOTIFY = 0x400 + 10;
inline constexpr uint32_t NET_PROGRESS = 6;     // lParam: percent, 0 to 100
inline constexpr uint32_t NET_DONE = 7;         // lParam: NetResult
inline constexpr uint32_t NET_SERVER_YEAR = 8;  // lParam low 16 bits: the server file's year
inline constexpr uint32_t NET_SERVER_MONTH = 9; // ... month
inline constexpr uint32_t NET_SERVER_DAY = 10;  // ... day

// The result that NET_DONE carries.
enum NetResult : int32_t {
    NET_TRANSFERRED = 0,    // the local file holds the server's file
    NET_NOT_NEWER = 1,      // the server's file is not newer than the date sent
    NET_FAILED = 2,         // anything not listed here
    NET_NO_FILE = 3,        // no such file or folder on the server
    NET_CONNECT_FAILED = 5, // connect, name lookup or login failed
    NET_ABORTED = 6,        // ended by GetFileEnd
};

// GetProcAddress names of the exports.
inline constexpr const char* kGetFileBeginName = "GetFileBegin";
inline constexpr const char* kGetFileEndName = "GetFileEnd";
inline constexpr const char* kWelkaroSendMailName = "WelkaroSendMail";

// dated: 0 with a date (HTTP, If-Modified-Since; year 0 makes the request
// unconditional), -1 without (FTP; date may be null). A server that answers 304 is not
// newer (NET_NOT_NEWER); one that sends the file has sent it (NET_TRANSFERRED), whatever
// date it gives with it. host may be "host:port"; path has no leading "/"; localFile is a
// Windows-form path, written only when the whole file came (result 0): the file grows
// under a temporary name beside it (localFile + ".~PID-N"), and such names that a killed
// process left are removed by the next transfer to the same file. 0 only when nothing
// could start (bad arguments, no thread).
using GetFileBeginFn = NetHandle (*)(const char* host, const char* path, const char* localFile,
                                     NetWindow window, const NetSystemTime* date, int32_t dated);
// Aborts the transfer or mail and waits for its thread; no notification follows.
using GetFileEndFn = void (*)(NetHandle handle);
// server: "host[:port]" (a host name or IPv4 address). The envelope sender is the part
// of sender in angle brackets; receivers are separated by ",". reserved is 0. 0 when
// the mail did not start, e.g. a receiver with a blank, a control character, "<" or ">".
using WelkaroSendMailFn = NetHandle (*)(const char* server, const char* sender,
                                        const char* receivers, const char* subject,
                                        const char* body, int32_t reserved);

// Test variants, built into the test build's tests/variants/: no_mail/WELKARO.DLL is the
// library without WelkaroSendMail; script/WELKARO.DLL plays every GetFileBegin and
// WelkaroSendMail from the file named by WD_WELKARO_SCRIPT: line n (comments "#" and
// empty lines skipped) is the n-th call of the process, the last line holds for every
// further call. A line is steps run in order on the call's thread:
//   fail          the call returns 0 and nothing is posted (only as the first step)
//   progress=N    posts NET_PROGRESS N
//   date=Y-M-D    posts NET_SERVER_YEAR, NET_SERVER_MONTH and NET_SERVER_DAY
//   copy=PATH     copies the host file PATH to the local file (argument 3)
//   sleep=MS      waits, ended early by GetFileEnd
//   wait=PATH     waits until the host file PATH exists (up to 60 s), ended by GetFileEnd
//   done=N        posts NET_DONE N and ends the call
// A line without done= ends with NET_DONE 0. With WD_WELKARO_LOG set, every call is
// appended to that file as one line:
//   GetFileBegin host="..." path="..." local="..." window=N date=Y-M-D|none dated=N
//                handle=N
//   GetFileEnd handle=N
//   WelkaroSendMail server="..." sender="..." receivers="..." subject="..." body="..."
//   reserved=N handle=N
// Texts in quotes have CR, LF, "\", '"' and other control characters written as \xHH.
inline constexpr const char* kScriptVariable = "WD_WELKARO_SCRIPT";
inline constexpr const char* kScriptLogVariable = "WD_WELKARO_LOG";

} // namespace wd::outside
