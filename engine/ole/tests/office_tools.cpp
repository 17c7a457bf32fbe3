/*
 * Checks documents against outside readers by running each tool as a child process, with a scratch
 * directory whose files catch its output. OlefileStreams runs one Python script over many files
 * and parses the tab-separated lines it prints. The gsf helpers run one command per file.
 * SofficeConvert converts a whole batch in one run and reads back whichever outputs appeared.
 */
#include "office_tools.h"

#include "test_env.h"
#include "wd/tables/table_format.h"
#include "wd/tables/table_signature.h"

#include <cstdio>
#include <sstream>

namespace wd::engine::test {
namespace {

namespace fs = std::filesystem;
using wd::test::ReadFile;
using wd::test::RunOptions;
using wd::test::RunProgram;
using wd::test::TempDir;

constexpr char kPython[] = "/usr/bin/python3";
constexpr unsigned kToolSeconds = 120;

// Prints one tab-separated line per stream: the file, the slash-joined stream path and the SHA-256
// hex. A file that fails to open writes only to stderr, so it gets no lines.
constexpr char kOlefileScript[] = R"(import sys, hashlib, olefile
out = sys.stdout.buffer
for f in sys.argv[1:]:
    try:
        o = olefile.OleFileIO(f)
        for p in o.listdir(streams=True, storages=False):
            d = o.openstream(p).read()
            out.write(('%s\t%s\t%s\n' % (f, '/'.join(p), hashlib.sha256(d).hexdigest())).encode('latin-1'))
    except Exception as e:
        sys.stderr.write('%s: %s\n' % (f, e))
)";

} // namespace

std::string Sha256Hex(const std::string& bytes) {
    const auto digest = tables::Sha256Of(tables::Bytes(bytes));
    std::string hex;
    for (uint8_t b : digest) {
        char two[3];
        // Each byte becomes two lowercase hex digits; the third char holds the terminating zero
        // that snprintf writes.
        std::snprintf(two, sizeof two, "%02x", b);
        hex += two;
    }
    return hex;
}

std::string MissingOfficeTool(const std::string& tool) {
    RunOptions quiet;
    quiet.timeLimitSeconds = kToolSeconds;
    // olefile is checked by importing it, while gsf and soffice are checked only by their file at
    // a fixed path. An unknown name also yields a non-empty reason.
    if (tool == "olefile")
        return RunProgram({kPython, "-c", "import olefile"}, quiet) == 0
                   ? ""
                   : "python3-olefile is not installed";
    if (tool == "gsf")
        return fs::exists("/usr/bin/gsf") ? "" : "libgsf-bin (gsf) is not installed";
    if (tool == "soffice")
        return fs::exists("/usr/bin/soffice") ? "" : "LibreOffice (soffice) is not installed";
    return "unknown tool " + tool;
}

std::map<std::string, std::map<std::string, std::string>>
OlefileStreams(const std::vector<fs::path>& files) {
    TempDir dir;
    wd::test::WriteFile(dir / "streams.py", kOlefileScript);
    std::vector<std::string> argv = {kPython, (dir / "streams.py").string()};
    for (const auto& f : files)
        argv.push_back(f.string());
    RunOptions options;
    options.outFile = dir / "out.txt";
    options.errFile = dir / "err.txt";
    options.timeLimitSeconds = kToolSeconds;
    // The exit code is ignored; only the lines in out.txt count.
    RunProgram(argv, options);
    std::map<std::string, std::map<std::string, std::string>> out;
    for (const std::string& line : wd::test::ReadLines(dir / "out.txt")) {
        size_t a = line.find('\t');
        // Each line is split at its first two tabs, and the hash is the rest. For example,
        // "a.doc\tMacros/VBA/dir\t<hex>" fills out["a.doc"]["Macros/VBA/dir"].
        size_t b = line.find('\t', a + 1);
        if (a == std::string::npos || b == std::string::npos)
            continue;
        out[line.substr(0, a)][line.substr(a + 1, b - a - 1)] = line.substr(b + 1);
    }
    return out;
}

std::optional<std::string> GsfCat(const fs::path& file, const std::string& path) {
    TempDir dir;
    RunOptions options;
    options.outFile = dir / "out.bin";
    options.timeLimitSeconds = kToolSeconds;
    if (RunProgram({"/usr/bin/gsf", "cat", file.string(), path}, options) != 0)
        return std::nullopt;
    return ReadFile(dir / "out.bin");
}

bool GsfListsCleanly(const fs::path& file, std::string* complaint) {
    TempDir dir;
    RunOptions options;
    options.outFile = dir / "out.txt";
    options.errFile = dir / "err.txt";
    options.timeLimitSeconds = kToolSeconds;
    const int code = RunProgram({"/usr/bin/gsf", "list", file.string()}, options);
    const std::string err = ReadFile(dir / "err.txt");
    if (complaint)
        *complaint = err;
    // Any stderr text fails the check, even when gsf exits with 0.
    return code == 0 && err.empty();
}

std::map<fs::path, std::string> SofficeConvert(const std::vector<fs::path>& files,
                                               const std::string& filter) {
    TempDir dir;
    std::vector<std::string> argv = {
        "/usr/bin/soffice", "-env:UserInstallation=file://" + (dir / "profile").string(),
        "--headless",       "--norestore",
        "--convert-to",     filter,
        "--outdir",         (dir / "out").string()};
    for (const auto& f : files)
        argv.push_back(f.string());
    RunOptions options;
    options.outFile = dir / "log.txt";
    options.errFile = dir / "log.txt";
    options.timeLimitSeconds = 600;
    RunProgram(argv, options);
    // The extension is the filter up to ':', so "txt:Text" gives "txt". The filter "csv" has no
    // ':' and is kept whole.
    const std::string extension = filter.substr(0, filter.find(':'));
    std::map<fs::path, std::string> out;
    for (const auto& f : files) {
        fs::path converted = dir / "out" / f.filename().replace_extension(extension);
        // A conversion counts by its output file existing, not by soffice's exit code.
        if (fs::exists(converted))
            out[f] = ReadFile(converted);
    }
    return out;
}

} // namespace wd::engine::test
