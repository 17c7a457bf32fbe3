// The console's help file has a topic for every help context its windows open.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "test_env.h"

namespace {

TEST(ConsoleHelpFile, EveryContextHasATopic) {
    const std::string html = wd::test::ReadFile(wd::test::SourceDir() / "data" / "wdfw.HLP");
    std::set<int> anchors;
    const std::regex anchor(R"re(<a name="(\d+)"></a>)re");
    for (std::sregex_iterator i(html.begin(), html.end(), anchor), end; i != end; ++i)
        EXPECT_TRUE(anchors.insert(std::stoi((*i)[1])).second) << "twice: " << (*i)[1];
    // Help buttons (23 real-time protection, 40 options) and the controls' contexts.
    std::set<int> used = {19,  23,  40,  96,  101, 110, 116, 139, 516, 517, 518, 519,
                          521, 524, 526, 527, 530, 531, 533, 534, 535, 536, 537, 548};
    for (int n = 501; n <= 514; ++n)
        used.insert(n);
    for (int n = 538; n <= 547; ++n)
        used.insert(n);
    for (int context : used)
        EXPECT_TRUE(anchors.count(context)) << "no topic for help context " << context;
    EXPECT_NE(html.find("<meta charset=\"utf-8\">"), std::string::npos);
}

} // namespace
