/*
 * Runs the staged wdnet program with the given arguments, capturing its standard output and error
 * in a temporary folder, and parses the printed lines into a WdnetRun. A "begin" line sets the
 * handle, each "notify" line becomes a Notice and an "ended" line sets the time. Notices printed
 * after "ended" go to a separate list, and Values filters the earlier ones by code.
 */
#include "wdnet_run.h"

#include "test_env.h"

namespace fs = std::filesystem;

namespace wd::test {

std::vector<int32_t> WdnetRun::Values(uint32_t code) const {
    std::vector<int32_t> values;
    for (const auto& n : notices)
        if (n.code == code)
            values.push_back(n.value);
    return values;
}

WdnetRun RunWdnet(const std::vector<std::string>& args) {
    TempDir out;
    std::vector<std::string> argv = {(StageDir() / "wdnet").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    WdnetRun run;
    run.exitCode = RunProgram(
        argv, {.outFile = out / "out.txt", .errFile = out / "err.txt", .timeLimitSeconds = 150});
    run.lines = ReadLines(out / "out.txt");
    run.errors = ReadFile(out / "err.txt");
    bool ended = false;
    for (const auto& line : run.lines) {
        const std::string l = " " + line;
        if (line.rfind("begin ", 0) == 0) {
            run.handle = static_cast<uint32_t>(std::stoul(FieldOf(l, "handle")));
        } else if (line.rfind("notify ", 0) == 0) {
            const Notice n{static_cast<uint32_t>(std::stoul(FieldOf(l, "code"))),
                           static_cast<int32_t>(std::stol(FieldOf(l, "value")))};
            (ended ? run.afterEnded : run.notices).push_back(n);
        } else if (line.rfind("ended ", 0) == 0) {
            run.endedMs = std::stoi(FieldOf(l, "ms"));
            // Every later "notify" line now goes to afterEnded instead of notices.
            ended = true;
        }
    }
    return run;
}

} // namespace wd::test
