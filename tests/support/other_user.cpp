#include "other_user.h"

namespace wd::test {

int RunAsOtherUser(const std::vector<std::string>& argv, const RunOptions& options) {
    std::vector<std::string> all = {"/usr/bin/setpriv", "--reuid=" + std::to_string(kOtherUid),
                                    "--regid=" + std::to_string(kOtherGid), "--clear-groups"};
    all.insert(all.end(), argv.begin(), argv.end());
    return RunProgram(all, options);
}

bool MayActAsOtherUser() {
    static const bool may = RunAsOtherUser({"/bin/true"}) == 0;
    return may;
}

} // namespace wd::test
