/*
 * Parses wdscan's command line, then drives the scanning engine through Session, which rebuilds
 * the scan block and its buffers before every call and prints one line per call. RunScanCommand
 * starts with init and, once init succeeds, ends with terminate, with the command's own call or
 * calls between them. RunScanFunction makes a single call with fresh records, which wdpic uses for
 * init, handle scans and terminate. Engine statuses become exit codes through ExitCodeOf, and a
 * refused cleaning of a large file is explained using the engine's own view of the file size.
 */
#include "scan_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <ostream>

#include "wd/engine/limits.h"

namespace wd::tools {
namespace {

namespace fs = std::filesystem;
using namespace wd::engine;

// A list longer than this is taken as a library that never ends it.
constexpr int kMaxListEntries = 1000000;
// Function 11 takes at most 8192 bytes; one more lets the library refuse a larger image.
constexpr size_t kMaxSectorImage = 8193;
constexpr size_t kSectorSize = 512;
// The bytes printed as info= after a successful info call.
constexpr size_t kInfoBlockSize = 18;
// The block's file-name buffer: the engine writes a name of a handle into it, so it is
// the size request 43 fills. A longer name is refused, never cut: cut, it names another
// file, which a cleaning would write.
constexpr size_t kFileNameSize = 256;

// Whether a command reads a file name, a drive number or nothing after it.
struct CommandShape {
    const char* name;
    bool takesFile;
    bool takesDrive;
};
constexpr CommandShape kCommands[] = {
    {"init", false, false},        {"list", false, false},        {"info", false, false},
    {"scan-memory", false, false}, {"scan", true, false},         {"clean", true, false},
    {"check-file", true, false},   {"check-sector", true, false}, {"scan-boot", false, true},
    {"clean-boot", false, true},   {"macros", true, false},
};

// "0x80" is read as hex 80, giving 128; "0x" alone stays base 10 and fails on the x. Signs, empty
// text and values over 255 are refused.
bool ParseDrive(const std::string& text, int32_t* drive) {
    std::string_view digits = text;
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    unsigned value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || value > 255)
        return false;
    *drive = static_cast<int32_t>(value);
    return true;
}

// Windows-form paths ("C:\X.COM") and absolute host paths go to the engine as they are;
// anything else is taken from the current folder.
std::string EnginePath(const std::string& path) {
    // A letter followed by a colon, as in "C:\X.COM".
    bool windowsForm =
        path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
    if (path.empty() || path[0] == '/' || windowsForm)
        return path;
    // For example, "sub/../X.COM" run from /home/u becomes "/home/u/X.COM"; an empty path is
    // returned unchanged above.
    return fs::absolute(path).lexically_normal().string();
}

std::string Quoted(const char* text, size_t max) {
    std::string out = "\"";
    // Stops at the first NUL or after max bytes, so a buffer the engine filled without a
    // terminator is read no further than max.
    for (size_t i = 0; i < max && text[i] != '\0'; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c > 0x7E) {
            char hex[5];
            // hex holds "\x", two digits and the terminator.
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string Hex32(uint32_t v) {
    char text[11];
    // Ten characters plus the terminator, as in 0x0000ABCD.
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

// The two records and their buffers, filled for every call as the console fills them.
class Session {
public:
    Session(const EngineExports& engine, const std::string& tablesDir, std::ostream& out)
        : engine_(engine), out_(out) {
        // The three table files WDDRV1.OXN to WDDRV3.OXN in tablesDir.
        for (int i = 0; i < 3; ++i)
            tables_[i] =
                (fs::path(tablesDir) / ("WDDRV" + std::to_string(i + 1) + ".OXN")).string();
    }

    uint32_t Call(uint32_t function, int32_t handle = 0, const std::string& file = {},
                  uintptr_t paramA = 0, uint32_t paramB = 0) {
        // Every call starts from zeroed records and buffers, so nothing the engine wrote in an
        // earlier call is passed back.
        std::memset(&block_, 0, sizeof block_);
        std::memset(fileName_, 0, sizeof fileName_);
        std::memset(virusName_, 0, sizeof virusName_);
        std::memset(version_, 0, sizeof version_);
        // At most 255 bytes are copied and the last byte stays 0, so the name is always
        // terminated; RunScanCommand refuses longer names before this point.
        std::memcpy(fileName_, file.data(), std::min(file.size(), sizeof fileName_ - 1));
        block_.Function = function;
        block_.FileName = fileName_;
        block_.Handle = handle;
        block_.Table1Path = tables_[0].data();
        block_.Table2Path = tables_[1].data();
        block_.Table3Path = tables_[2].data();
        block_.VirusName = virusName_;
        block_.Version = version_;
        block_.ParamA = paramA;
        block_.ParamB = paramB;
        block_.Status = 0;
        block_.Marker = kBlockMarker;
        request_.Marker = kBlockMarker;
        engine_.scan(&request_, &block_);
        // Printed after the call, so the line shows what the engine wrote back.
        Print();
        return block_.Status;
    }

    const ScanBlock& block() const { return block_; }

private:
    void Print() {
        out_ << "function=" << block_.Function << " status=" << Hex32(block_.Status)
             << " error=" << request_.Error << " name=" << Quoted(virusName_, kNameSize)
             << " flags=" << Hex32(block_.Flags) << " handle=" << block_.Handle;
        if (block_.Function == SF_INIT)
            out_ << " version=" << Quoted(version_, kVersionSize - 1);
        if (block_.Function == SF_SCAN_FILE_MACROS)
            out_ << " macro_entries=" << block_.ParamA;
        // ParamA is read as the address of an 18-byte block only after a successful info call that
        // returned a nonzero address; the bytes print as 36 hex digits.
        if (block_.Function == SF_INFO_BLOCK && block_.Status == 0 && block_.ParamA != 0) {
            const auto* info = reinterpret_cast<const unsigned char*>(block_.ParamA);
            out_ << " info=";
            for (size_t i = 0; i < kInfoBlockSize; ++i) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02X", info[i]);
                out_ << hex;
            }
        }
        out_ << '\n';
    }

    // The name field prints at most 20 bytes and the version at most 8 (kVersionSize - 1).
    static constexpr size_t kNameSize = 20;
    static constexpr size_t kVersionSize = 9;

    const EngineExports& engine_;
    std::ostream& out_;
    std::string tables_[3];
    EngineRequest request_{};
    ScanBlock block_{};
    char fileName_[kFileNameSize];
    char virusName_[kNameSize + 1]; // one byte more keeps it terminated
    char version_[kVersionSize + 1];
};

// The image for function 11: at most kMaxSectorImage bytes of a regular file, read
// without blocking on a FIFO or a device and without reading past what is kept.
bool ReadSectorImage(const std::string& path, std::vector<uint8_t>* image) {
    // O_NONBLOCK keeps open from waiting on a FIFO that has no writer; the file type is checked
    // only after opening.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    // The buffer is sized to the cap first and trimmed to what was read: a 512-byte file leaves
    // 512 bytes, a 10000-byte file 8193.
    image->assign(kMaxSectorImage, 0);
    size_t got = 0;
    while (ok && got < image->size()) {
        const ssize_t n = read(fd, image->data() + got, image->size() - got);
        // A read interrupted by a signal is retried; 0 means end of file, and any other negative
        // result fails the read.
        if (n < 0 && errno == EINTR)
            continue;
        ok = n >= 0;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    image->resize(got);
    return ok;
}

// The size of the file as the engine sees it (requests 1, 40 and 90), or -1.
int64_t EngineFileSize(const EngineExports& engine, const std::string& path) {
    if (engine.handleRequest == nullptr)
        return -1;
    auto send = [&engine](int32_t code, intptr_t p1, intptr_t p2 = 0) {
        EngineRequest r{};
        r.Code = code;
        r.P1 = p1;
        r.P2 = p2;
        engine.handleRequest(&r);
        return r;
    };
    // P2 is 1 in the open request; the handle comes back in P1 and is closed whether or not the
    // size request worked.
    const EngineRequest opened = send(REQ_OPEN, reinterpret_cast<intptr_t>(path.c_str()), 1);
    if (opened.Error != 0)
        return -1;
    const EngineRequest sized = send(REQ_FILE_SIZE, opened.P1);
    send(REQ_CLOSE, opened.P1);
    return sized.Error == 0 ? static_cast<int64_t>(sized.P2) : -1;
}

// A cleaning that did not happen because the file is too large to keep a copy of.
bool TooLargeToClean(const EngineExports& engine, uint32_t function, uint32_t status,
                     const std::string& path) {
    // Only two refusals count: clean with kCannotRemove and macros with kFailed. The size is asked
    // for only in those cases.
    const bool refused = (function == SF_CLEAN_FILE && status == status::kCannotRemove) ||
                         (function == SF_SCAN_FILE_MACROS && status == status::kFailed);
    return refused && EngineFileSize(engine, path) > kRepairBackupLimit;
}

int RunList(Session& session) {
    uint32_t status = session.Call(SF_FIRST_NAME);
    // Stops on the first nonzero status or after kMaxListEntries further calls; a list cut off by
    // the cap still has status 0 and so counts as a failure.
    for (int n = 0; status == 0 && n < kMaxListEntries; ++n)
        status = session.Call(SF_NEXT_NAME);
    return status == status::kEndOfList ? kExitClean : kExitFailed;
}

} // namespace

std::string UsageText() {
    // Bytes shifted right by 20 give whole MiB, rounded down.
    const std::string largest = std::to_string(kRepairBackupLimit >> 20);
    return "usage: wdscan [--tables DIR] [--disk-map FILE] [--memory-image FILE] COMMAND\n"
           "commands: init | list | info | scan FILE | clean FILE | check-file FILE |\n"
           "          macros FILE | scan-memory | scan-boot DRIVE | clean-boot DRIVE |\n"
           "          check-sector FILE\n"
           "macros: scans FILE and counts a document's macros, taking them all out when a\n"
           "        macro virus is known (scan function 13); macro_entries= counts a Word\n"
           "        document's macro-table entries, or the modules taken out of a workbook\n"
           "clean, macros: a file over " +
           largest +
           " MiB is not cleaned\n"
           "DRIVE: 0 and 1 diskettes, 0x80 the first hard disk, 2 and up a drive's boot record\n"
           "exit: 0 nothing found, 1 found, 2 failed, 3 wrong arguments or no library\n";
}

bool ParseScanArguments(const std::vector<std::string>& args, ScanOptions* options,
                        std::string* error) {
    ScanOptions parsed;
    size_t i = 0;
    // Options must come before the command; everything after it is the command's argument, so
    // "scan --tables" scans a file named "--tables".
    for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
        const std::string& option = args[i];
        std::string* target = option == "--tables"         ? &parsed.tablesDir
                              : option == "--disk-map"     ? &parsed.diskMap
                              : option == "--memory-image" ? &parsed.memoryImage
                                                           : nullptr;
        if (target == nullptr) {
            *error = "unknown option " + option;
            return false;
        }
        // An empty value is refused. Values become absolute paths from the current folder at parse
        // time.
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            *error = option + " needs a value";
            return false;
        }
        *target = fs::absolute(args[++i]).lexically_normal().string();
    }
    if (i >= args.size()) {
        *error = "no command";
        return false;
    }
    parsed.command = args[i++];
    const CommandShape* shape = nullptr;
    for (const auto& c : kCommands)
        if (parsed.command == c.name)
            shape = &c;
    if (shape == nullptr) {
        *error = "unknown command " + parsed.command;
        return false;
    }
    bool wantsArgument = shape->takesFile || shape->takesDrive;
    if (wantsArgument && i >= args.size()) {
        *error = parsed.command + (shape->takesFile ? " needs a file" : " needs a drive number");
        return false;
    }
    if (wantsArgument)
        parsed.argument = args[i++];
    // Anything after the one argument is refused.
    if (i < args.size()) {
        *error = "unexpected " + args[i];
        return false;
    }
    int32_t drive = 0;
    // Drive numbers are checked here, so RunScanCommand can read them again without checking.
    if (shape->takesDrive && !ParseDrive(parsed.argument, &drive)) {
        *error = "drive must be a number from 0 to 255: " + parsed.argument;
        return false;
    }
    if (shape->takesFile && parsed.argument.empty()) {
        *error = parsed.command + " needs a file";
        return false;
    }
    *options = std::move(parsed);
    return true;
}

uint32_t RunScanFunction(const EngineExports& engine, uint32_t function,
                         const std::string& tablesDir, std::ostream& out, int32_t handle) {
    Session session(engine, tablesDir, out);
    // A fresh Session for each call, with no file name, only the handle, and one output line to
    // out.
    return session.Call(function, handle);
}

int ExitCodeOf(uint32_t status) {
    if (status == status::kClean)
        return kExitClean;
    // For example, 0x100 and kCannotRemove both give exit 1; any status below 0x100 other than
    // kClean and kCannotRemove gives 2.
    if (status == status::kCannotRemove || status >= 0x100)
        return kExitFound;
    return kExitFailed;
}

int RunScanCommand(const EngineExports& engine, const ScanOptions& options,
                   const std::string& programFolder, std::ostream& out, std::ostream& err) {
    const std::string& c = options.command;
    std::vector<uint8_t> sector;
    // The image is read before init, so an unreadable file exits with the usage code and never
    // reaches the engine.
    if (c == "check-sector" && !ReadSectorImage(options.argument, &sector)) {
        err << "wdscan: cannot read " << options.argument << '\n';
        return kExitUsage;
    }
    const bool takesFile = c == "scan" || c == "clean" || c == "check-file" || c == "macros";
    const std::string file = takesFile ? EnginePath(options.argument) : std::string();
    // A name of 256 characters or more is refused rather than cut; see kFileNameSize.
    if (takesFile && file.size() >= kFileNameSize) {
        err << "wdscan: file name too long (" << file.size() << " characters, at most "
            << kFileNameSize - 1 << "): " << file << '\n';
        return kExitUsage;
    }
    Session session(engine, options.tablesDir.empty() ? programFolder : options.tablesDir, out);
    uint32_t status = session.Call(SF_INIT);
    // Without a working init, no terminate is sent.
    if (status != status::kClean)
        return kExitFailed;
    int exitCode = kExitClean;
    int32_t drive = 0;
    if (c == "list") {
        exitCode = RunList(session);
    } else if (c == "info") {
        exitCode = ExitCodeOf(session.Call(SF_INFO_BLOCK));
    } else if (takesFile) {
        uint32_t function = c == "scan"     ? SF_SCAN_FILE
                            : c == "clean"  ? SF_CLEAN_FILE
                            : c == "macros" ? SF_SCAN_FILE_MACROS
                                            : SF_CHECK_FILE;
        const uint32_t status = session.Call(function, -1, file);
        exitCode = ExitCodeOf(status);
        // The note goes to err; the exit code still comes from the status.
        if (TooLargeToClean(engine, function, status, file))
            err << "wdscan: " << file << " is larger than " << (kRepairBackupLimit >> 20)
                << " MiB: files that large are not cleaned (a cleaning first keeps a copy of "
                   "the whole file, to put back if it fails)\n";
    } else if (c == "scan-memory") {
        exitCode = ExitCodeOf(session.Call(SF_SCAN_MEMORY));
    } else if (c == "scan-boot" || c == "clean-boot") {
        // main reaches this only after ParseScanArguments has accepted the argument as a drive.
        ParseDrive(options.argument, &drive);
        exitCode = ExitCodeOf(session.Call(c == "scan-boot" ? SF_SCAN_BOOT : SF_CLEAN_BOOT, drive));
    } else if (c == "check-sector") {
        uint32_t size = static_cast<uint32_t>(sector.size());
        // The real length goes in ParamB while the buffer is padded with zeros to at least 512
        // bytes: a 100-byte image is passed as 512 bytes with size 100.
        sector.resize(std::max(sector.size(), kSectorSize), 0);
        exitCode = ExitCodeOf(
            session.Call(SF_CHECK_SECTOR, 0, {}, reinterpret_cast<uintptr_t>(sector.data()), size));
    }
    // Terminate's status plays no part in the exit code.
    session.Call(SF_TERMINATE);
    return exitCode;
}

} // namespace wd::tools
