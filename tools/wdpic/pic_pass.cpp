/*
 * Runs one integrity pass: it lists the folder's files, loads the virus tables when a real scan
 * may be needed, then calls the checker to load the database, check each file and write the
 * database back, printing one line per step. The checker calls back into HostCallback, which reads
 * the global TheHost that RunPicPass fills before the first call. Questions are answered from the
 * parsed answer bits, the tables value is handed over on request, and handle scans get either a
 * fixed verdict or a nested scan-function call. The exit code is the worst of all step results, as
 * ranked by Worse.
 */
#include "pic_pass.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

namespace wd::tools {
namespace {

namespace fs = std::filesystem;
using namespace wd::engine;
namespace answer = integrity::answer;
namespace result = integrity::result;

// The error value put in a request when a handle scan fails or is told to fail.
constexpr int32_t kScanFailed = 1;

// Every comma-separated word must be known. "accept" adds no bit, so "accept" alone gives 0 and
// still succeeds, because success depends on whether any word was read. An empty list reads no
// word and fails.
bool ParseAnswer(const std::string& list, intptr_t* bits) {
    *bits = 0;
    std::stringstream words(list);
    std::string word;
    bool any = false;
    while (std::getline(words, word, ',')) {
        if (word == "accept")
            *bits |= answer::kAccept;
        else if (word == "report")
            *bits |= answer::kReport;
        else if (word == "report-new")
            *bits |= answer::kReportNew;
        else if (word == "restore")
            *bits |= answer::kRestore;
        else
            return false;
        any = true;
    }
    return any;
}

// What the host callback needs; the checker and the scan run on this one thread.
struct Host {
    const EngineExports* engine = nullptr;
    const PicOptions* options = nullptr;
    // Handed to the checker when it asks for the tables value.
    uint16_t tablesValue = 0;
    std::string tablesDir;
    std::ostream* out = nullptr;
};
// Reset by each RunPicPass. HostCallback takes no context pointer, so the pass's state reaches it
// only through this global.
Host TheHost;

// Request 1010: function 12 on the checked file's handle, with records of its own.
void ScanHandle(EngineRequest& r) {
    using Verdict = PicOptions::Verdict;
    // A fixed verdict answers without calling the engine's scanner: P2 0 for clean, 1 for virus,
    // or the request's Error set.
    switch (TheHost.options->verdict) {
    case Verdict::Clean:
        r.P2 = 0;
        return;
    case Verdict::Virus:
        r.P2 = 1;
        return;
    case Verdict::Fail:
        r.Error = kScanFailed;
        return;
    case Verdict::Scan:
        break;
    }
    std::ostringstream line;
    // The scan's own output line goes to a local stream and is dropped, so the pass output keeps
    // only its own lines; r.P1 carries the handle of the file being checked.
    uint32_t status = RunScanFunction(*TheHost.engine, SF_SCAN_HANDLE, TheHost.tablesDir, line,
                                      static_cast<int32_t>(r.P1));
    // For example, kCannotRemove or a status of 0x100 or more maps to kExitFound and so to P2 1;
    // any other status except clean marks the request failed.
    switch (ExitCodeOf(status)) {
    case kExitClean:
        r.P2 = 0;
        break;
    case kExitFound:
        r.P2 = 1;
        break;
    default:
        r.Error = kScanFailed;
        break;
    }
}

// Only the checker's own questions are answered: the engine also shows the host every
// request that failed, which is none of its business here.
intptr_t HostCallback(EngineRequest* r) {
    // The kind of question is printed before P1 is overwritten with the answer bits, since the
    // same field carries both.
    switch (r->Code) {
    case HOST_DECISION:
        *TheHost.out << "ask kind=" << r->P1 << '\n';
        r->P1 = TheHost.options->answer;
        break;
    case HOST_TABLES_VALUE:
        r->P1 = TheHost.tablesValue;
        break;
    case HOST_SCAN_HANDLE:
        ScanHandle(*r);
        break;
    default:
        break;
    }
    // Returns 1 for every code, handled or not.
    return 1;
}

// The folder's regular files in name order, without the database itself (whose name the
// engine may find in another case).
std::vector<std::string> FilesToCheck(const fs::path& folder, const std::string& dbName,
                                      std::string* error) {
    std::vector<std::string> names;
    std::error_code ec;
    // A listing failure is reported through *error with an empty list; the caller checks the
    // message, not the list.
    fs::directory_iterator it(folder, ec);
    if (ec) {
        *error = "cannot list " + folder.string() + ": " + ec.message();
        return names;
    }
    // Upper-cases only ASCII letters: "wdpic.db" matches "WDPIC.DB", but letters outside a-z are
    // compared as they are.
    auto upper = [](std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return s;
    };
    for (const fs::directory_entry& entry : it) {
        std::string name = entry.path().filename().string();
        // is_regular_file follows links, so the is_symlink test is what keeps links to files out;
        // directories such as a subfolder never pass.
        if (entry.is_regular_file(ec) && !entry.is_symlink(ec) && upper(name) != upper(dbName))
            names.push_back(name);
    }
    // Plain byte order, so upper case sorts before lower: "DATA.BIN" < "PROG.EXE" < "a\b" < "b".
    std::sort(names.begin(), names.end());
    return names;
}

// One call of the checker with records of its own.
class PicCall {
public:
    PicCall(const EngineExports& engine, const std::string& dbName) : engine_(engine) {
        db_ = dbName;
        // This one request record and its callback are reused for every Run of the object: the
        // load, each check and the write-back.
        request_.HostCallback = &HostCallback;
    }
    // The block's Path and DbName point into path_ and db_, so they stay valid only until the next
    // Run or the object's end. The block is zeroed before each call, so no field carries over.
    IntegrityBlock Run(uint32_t mode, const std::string& path) {
        path_ = path;
        IntegrityBlock block{};
        block.Mode = mode;
        block.Path = path_.data();
        block.DbName = db_.data();
        engine_.picEngine(&request_, &block);
        return block;
    }

private:
    const EngineExports& engine_;
    EngineRequest request_{};
    std::string path_, db_;
};

// Used for the load, every check and the write-back; any result other than done, virus or reported
// counts as a failure.
int ExitOf(uint32_t r) {
    if (r == result::kDone)
        return kExitClean;
    if (r == result::kVirus || r == result::kReported)
        return kExitFound;
    return kExitFailed;
}

// A pass that ends worse than the pass so far: a failure over a find over nothing.
int Worse(int a, int b) {
    // Ties keep a: Worse(kExitFound, kExitFound) returns the first, while Worse(kExitFound,
    // kExitFailed) gives kExitFailed.
    auto rank = [](int code) { return code == kExitFailed ? 2 : code == kExitFound ? 1 : 0; };
    return rank(a) >= rank(b) ? a : b;
}

} // namespace

std::string PicUsageText() {
    return "usage: wdpic [--tables DIR] --db NAME --answer LIST [--tables-value N]\n"
           "             [--verdict clean|virus|fail] FOLDER\n"
           "  LIST: accept, report, report-new, restore, separated by ','\n";
}

bool ParsePicArguments(const std::vector<std::string>& args, PicOptions* options,
                       std::string* error) {
    PicOptions parsed;
    bool answered = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Any argument not starting with "--" is the folder; a second one is refused.
        if (a.rfind("--", 0) != 0) {
            if (!parsed.folder.empty()) {
                *error = "one folder only: " + a;
                return false;
            }
            parsed.folder = a;
            continue;
        }
        // Every option takes the next argument as its value, whatever it looks like, so "--db
        // --answer" sets the database name to "--answer".
        if (i + 1 >= args.size()) {
            *error = a + " needs a value";
            return false;
        }
        const std::string& value = args[++i];
        if (a == "--tables") {
            parsed.tablesDir = value;
        } else if (a == "--db") {
            parsed.dbName = value;
        } else if (a == "--answer") {
            // When an option repeats, the last value wins; answer bits are replaced, not merged,
            // since ParseAnswer zeroes them first.
            if (!ParseAnswer(value, &parsed.answer)) {
                *error = "unknown answer in " + value;
                return false;
            }
            answered = true;
        } else if (a == "--tables-value") {
            char* end = nullptr;
            // Base 0 accepts decimal, 0x hex and leading-0 octal: "0x12" gives 18, while "70000"
            // exceeds 0xFFFF and is refused.
            unsigned long n = std::strtoul(value.c_str(), &end, 0);
            if (value.empty() || *end != '\0' || n > 0xFFFF) {
                *error = "--tables-value takes a number from 0 to 65535";
                return false;
            }
            parsed.tablesValue = static_cast<uint16_t>(n);
        } else if (a == "--verdict") {
            using V = PicOptions::Verdict;
            if (value == "clean")
                parsed.verdict = V::Clean;
            else if (value == "virus")
                parsed.verdict = V::Virus;
            else if (value == "fail")
                parsed.verdict = V::Fail;
            else {
                *error = "--verdict is clean, virus or fail";
                return false;
            }
        } else {
            *error = "unknown option " + a;
            return false;
        }
    }
    // Options are written only when all three required values are present, so a failed parse
    // leaves *options untouched.
    if (parsed.dbName.empty() || !answered || parsed.folder.empty()) {
        *error = "--db, --answer and a folder are needed";
        return false;
    }
    *options = parsed;
    return true;
}

uint16_t TablesValueOf(const std::string& tablesDir) {
    // FNV-1a over every table file of the set, folded to 16 bits.
    uint32_t hash = 2166136261u;
    // A missing or unreadable file adds nothing to the hash rather than failing, so the value
    // still changes when a file appears or goes.
    for (const char* name : {"WDDRV1.OXN", "WDDRV2.OXN", "WDDRV3.OXN", "WDDRV.SIG"}) {
        std::ifstream in(fs::path(tablesDir) / name, std::ios::binary);
        char buffer[65536];
        // read fails on a short last block, but gcount still holds its bytes, so the loop runs
        // once more for them and ends when gcount is 0.
        while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
            for (std::streamsize i = 0; i < in.gcount(); ++i) {
                hash ^= static_cast<uint8_t>(buffer[i]);
                hash *= 16777619u;
            }
        }
    }
    // Folds the high half into the low: 0x12345678 gives 0x1234 ^ 0x5678 = 0x444C.
    return static_cast<uint16_t>(hash ^ (hash >> 16));
}

int RunPicPass(const EngineExports& engine, const PicOptions& options,
               const std::string& programFolder, std::ostream& out, std::ostream& err) {
    const std::string tablesDir = options.tablesDir.empty() ? programFolder : options.tablesDir;
    // Resetting the global first keeps nothing from an earlier pass in the same process.
    TheHost = Host{};
    TheHost.engine = &engine;
    TheHost.options = &options;
    TheHost.out = &out;
    // An explicit value of 0 is used as given, since the optional tells it apart from no value.
    TheHost.tablesValue = options.tablesValue ? *options.tablesValue : TablesValueOf(tablesDir);
    TheHost.tablesDir = tablesDir;

    std::error_code ec;
    const fs::path folder = fs::absolute(options.folder, ec);
    std::string error;
    // Files are listed before the tables load, so an unreadable folder fails without calling the
    // engine.
    std::vector<std::string> names = FilesToCheck(folder, options.dbName, &error);
    if (!error.empty()) {
        err << "wdpic: " << error << '\n';
        return kExitFailed;
    }

    // The host scans with the tables loaded; a pass told the verdict needs none.
    std::ostringstream scanLines;
    bool loaded = options.verdict == PicOptions::Verdict::Scan;
    if (loaded) {
        // Init's output line goes to scanLines and is shown only if the load fails.
        uint32_t status = RunScanFunction(engine, SF_INIT, tablesDir, scanLines);
        if (status != 0) {
            err << "wdpic: the virus tables in " << tablesDir << " did not load\n"
                << scanLines.str();
            return kExitFailed;
        }
    }

    PicCall call(engine, options.dbName);
    IntegrityBlock block = call.Run(integrity::kLoad, (folder / options.dbName).string());
    out << "load result=" << block.Result << '\n';
    int exitCode = ExitOf(block.Result);
    // A failed load skips both the checks and the write-back, but tables loaded above are still
    // terminated.
    if (block.Result != result::kFailed) {
        for (const std::string& name : names) {
            block = call.Run(integrity::kCheck, (folder / name).string());
            // A failed check with kind kRestorable is a restore that could not be done. Its kind
            // is printed, as for a reported change, while every other result prints kind 0.
            const bool restoreFailed =
                block.Result == result::kFailed && block.Kind == integrity::kind::kRestorable;
            out << "check result=" << block.Result
                << " kind=" << (block.Result == result::kReported || restoreFailed ? block.Kind : 0)
                << " name=" << name << '\n';
            if (restoreFailed)
                out << "restore failed name=" << name << '\n';
            exitCode = Worse(exitCode, ExitOf(block.Result));
        }
        // The write-back runs even when checks failed, and its result counts toward the exit code.
        block = call.Run(integrity::kWriteBack, (folder / options.dbName).string());
        out << "write result=" << block.Result << '\n';
        exitCode = Worse(exitCode, ExitOf(block.Result));
    }
    if (loaded)
        RunScanFunction(engine, SF_TERMINATE, tablesDir, scanLines);
    return exitCode;
}

} // namespace wd::tools
