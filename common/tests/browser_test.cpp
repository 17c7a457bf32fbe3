// Opening a web page in the registered browser. The browser is the argument recorder:
// tests register it and read what it was started with.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_env.h"
#include "wd/common/registry_values.h"
#include "wd/platform/drives.h"

namespace wd::common {
namespace {

// Registers a browser for ".html" and collects the lines the recorder appends.
class OpenUrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("WD_RECORD_ARGS", record_.c_str(), 1);
        recorder_ = platform::ToWindowsPath(WD_RECORD_ARGS_PATH);
    }
    void TearDown() override { unsetenv("WD_RECORD_ARGS"); }

    static void Register(const std::string& fileClass, const std::string& command) {
        ASSERT_TRUE(RegWriteString(HKEY_CLASSES_ROOT, ".html", "", fileClass));
        ASSERT_TRUE(
            RegWriteString(HKEY_CLASSES_ROOT, fileClass + "\\shell\\open\\command", "", command));
    }

    // The arguments of every start so far, once `count` starts have been recorded.
    std::vector<std::vector<std::string>> Starts(std::size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::vector<std::vector<std::string>> starts;
        for (;;) {
            starts.clear();
            std::istringstream in(wd::test::ReadFile(record_));
            for (std::string line; std::getline(in, line);) {
                std::vector<std::string> args;
                std::istringstream fields(line);
                for (std::string arg; std::getline(fields, arg, '\x1f');)
                    args.push_back(arg);
                starts.push_back(args);
            }
            if (starts.size() >= count || std::chrono::steady_clock::now() > deadline)
                return starts;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    wd::test::TempDir tmp_;
    std::string record_ = (tmp_ / "starts.txt").string();
    std::string recorder_;
};

TEST_F(OpenUrlTest, TheBrowserGetsTheAddressAsItsOneArgument) {
    // The registered command quotes the path and brings a placeholder of its own.
    Register("TestPage", "\"" + recorder_ + ".EXE\" -nohome \"%1\"");
    const std::vector<std::string> urls = {
        "http://www.wardmere.example/news/",
        "HTTPS://example.test/a b?x=1&y=\"2\";$(touch /tmp/x)|`id`",
        "http://example.test/-option",
    };
    for (const std::string& url : urls)
        EXPECT_TRUE(OpenUrl(url)) << url;
    const auto starts = Starts(urls.size());
    ASSERT_EQ(starts.size(), urls.size());
    for (const std::string& url : urls)
        EXPECT_NE(std::find(starts.begin(), starts.end(), std::vector<std::string>{url}),
                  starts.end())
            << url;
}

TEST_F(OpenUrlTest, NothingStartsWithoutAWebAddressOrABrowserCommand) {
    const std::string good = "\"" + recorder_ + ".EXE\" \"%1\"";
    const struct {
        const char* what;
        std::string fileClass, command, url;
    } cases[] = {
        {"a file address", "TestPage", good, "file:///etc/passwd"},
        {"an ftp address", "TestPage", good, "ftp://example.test/"},
        {"no scheme", "TestPage", good, "www.example.test"},
        {"an option", "TestPage", good, "--help"},
        {"the key of an unset setting", "TestPage", good, "httpNews"},
        {"an empty address", "TestPage", good, ""},
        {"no .EXE in the command", "NoExe", "\"" + recorder_ + "\" \"%1\"", "http://a.test/"},
        {"an empty command", "NoCommand", "", "http://a.test/"},
        {"no class for .html", "", good, "http://a.test/"},
        {"a browser that is not there", "Gone", "\"C:\\NO\\SUCH\\browser.exe\" \"%1\"",
         "http://a.test/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Register(c.fileClass, c.command);
        EXPECT_FALSE(OpenUrl(c.url));
    }
    // One good start afterwards is the only one recorded.
    Register("TestPage", good);
    ASSERT_TRUE(OpenUrl("https://last.test/"));
    const auto starts = Starts(1);
    EXPECT_EQ(starts, (std::vector<std::vector<std::string>>{{"https://last.test/"}}));
}

TEST_F(OpenUrlTest, TheDefaultRegistrationNamesTheHostOpener) {
    // Without a registry file the store registers xdg-open.EXE; only the steps up to the
    // start are checked here, so that no real browser opens.
    const std::string own = std::getenv("WD_REGISTRY");
    setenv("WD_REGISTRY", (tmp_ / "fresh.reg").c_str(), 1);
    EXPECT_EQ(RegReadString(HKEY_CLASSES_ROOT, ".html", ""), "htmlfile");
    EXPECT_NE(RegReadString(HKEY_CLASSES_ROOT, "htmlfile\\shell\\open\\command", "").find(".EXE"),
              std::string::npos);
    setenv("WD_REGISTRY", own.c_str(), 1);
}

} // namespace
} // namespace wd::common
