#include "other_user.h"

#include <sys/stat.h>

#include <sstream>

namespace fs = std::filesystem;

namespace wd::test {
namespace {

bool IsSystemLibrary(const std::string& path) {
    for (const char* prefix : {"/lib/", "/lib64/", "/usr/"})
        if (path.starts_with(prefix))
            return true;
    return false;
}

// The libraries of the build that a program loads, as the loader resolves them for us.
std::vector<fs::path> BuildLibrariesOf(const fs::path& program, const fs::path& scratch) {
    const fs::path listing = scratch / "ldd.txt";
    RunProgram({"/usr/bin/ldd", program.string()}, listing);
    std::vector<fs::path> libraries;
    std::istringstream lines(ReadFile(listing));
    for (std::string line; std::getline(lines, line);) {
        const size_t arrow = line.find("=> /");
        if (arrow == std::string::npos)
            continue;
        const std::string path = line.substr(arrow + 3, line.find(" (", arrow) - arrow - 3);
        if (!IsSystemLibrary(path))
            libraries.emplace_back(path);
    }
    fs::remove(listing);
    return libraries;
}

std::vector<std::string> AsOtherUser(const std::vector<std::string>& argv) {
    std::vector<std::string> all = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kOtherUid),
                                    "--regid=" + std::to_string(kOtherGid), "--clear-groups"};
    all.insert(all.end(), argv.begin(), argv.end());
    return all;
}

} // namespace

int RunAsOtherUser(const std::vector<std::string>& argv, const RunOptions& options) {
    if (argv.empty())
        return -1;
    // The build may lie in a folder closed to others (a checkout under /root): the program
    // and the build's libraries it loads run from a copy in a folder open to everyone.
    TempDir copy;
    chmod(copy.path().c_str(), 0755);
    const fs::path program = copy / fs::path(argv[0]).filename().string();
    fs::copy_file(argv[0], program);
    for (const fs::path& library : BuildLibrariesOf(argv[0], copy.path()))
        fs::copy_file(library, copy / library.filename().string(), fs::copy_options::skip_existing);

    std::vector<std::string> copied = argv;
    copied[0] = program.string();
    RunOptions run = options;
    run.env["LD_LIBRARY_PATH"] = copy.path().string();
    if (run.errFile == "/dev/null")
        run.errFile = copy / "stderr.txt";
    const int code = RunProgram(AsOtherUser(copied), run);
    // 126 and 127 are what setpriv and the loader answer for a program they could not
    // start: never an answer of the program under test.
    if (code < 0 || code == 126 || code == 127) {
        ADD_FAILURE() << argv[0] << " did not start as uid " << kOtherUid << " (exit " << code
                      << "): " << ReadFile(run.errFile);
        return -1;
    }
    return code;
}

bool MayActAsOtherUser() {
    static const bool may = RunProgram(AsOtherUser({"/bin/true"})) == 0;
    return may;
}

} // namespace wd::test
