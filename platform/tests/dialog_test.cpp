/*
 * Tests how ShowDialog picks an answer: from the script file named by WD_DIALOG_SCRIPT if set,
 * else from a presenter installed with SetDialogPresenter, else at once with no one asked. When
 * WD_DIALOG_LOG names a file, each box shown is appended to it. The fixture clears both variables
 * and the presenter before and after each test, so no test inherits another's answerer.
 */
#include "test_env.h"
#include "wd/platform/dialog.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace wd::platform {
namespace {

// A Yes/No confirmation with a 30-second time-out, answering No on both time-out and close;
// several tests reuse it.
DialogRequest Confirm() {
    DialogRequest r;
    r.kind = DIALOG_CONFIRMATION;
    r.title = "Confirmation";
    r.text = "C:\\LOG\\ - not exist. Create?";
    r.buttons = DIALOG_YES | DIALOG_NO;
    r.defaultButton = DIALOG_YES;
    r.timeoutMs = 30000;
    r.timeoutResult = DIALOG_NO;
    r.closeResult = DIALOG_NO;
    return r;
}

struct Seam : ::testing::Test {
    wd::test::TempDir dir;
    Seam() {
        unsetenv("WD_DIALOG_SCRIPT");
        unsetenv("WD_DIALOG_LOG");
        SetDialogPresenter({});
        ResetDialogScript();
    }
    ~Seam() override {
        unsetenv("WD_DIALOG_SCRIPT");
        unsetenv("WD_DIALOG_LOG");
        SetDialogPresenter({});
    }
};

TEST_F(Seam, NobodyToAnswerReturnsAtOnce) {
    DialogRequest retry;
    retry.kind = DIALOG_ERROR;
    retry.buttons = DIALOG_RETRY | DIALOG_IGNORE;
    retry.timeoutMs = 30000;
    retry.timeoutResult = DIALOG_RETRY;
    DialogRequest ok;
    ok.buttons = DIALOG_OK | DIALOG_HELP;
    DialogRequest help;
    help.buttons = DIALOG_HELP | DIALOG_CANCEL;
    help.defaultButton = DIALOG_HELP;
    DialogRequest onlyHelp;
    onlyHelp.buttons = DIALOG_HELP;
    DialogRequest retryAbort;
    retryAbort.buttons = DIALOG_RETRY | DIALOG_ABORT;
    retryAbort.defaultButton = DIALOG_RETRY;
    DialogRequest onlyRetry;
    onlyRetry.buttons = DIALOG_RETRY;
    // Each case fixes the answer given, with no script or presenter, for one set of buttons and
    // defaults; a lone Help button answers 0.
    const struct {
        DialogRequest request;
        uint32_t answer;
    } cases[] = {
        {Confirm(), DIALOG_NO},      {retry, DIALOG_IGNORE},   {ok, DIALOG_OK},
        {help, DIALOG_HELP},         {onlyHelp, 0},            {retryAbort, DIALOG_ABORT},
        {onlyRetry, DIALOG_RETRY},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShowDialog(c.request), c.answer) << c.request.buttons;
}

TEST_F(Seam, APresenterAnswersAndTheLogRecordsEveryBox) {
    setenv("WD_DIALOG_LOG", (dir / "boxes.log").c_str(), 1);
    std::vector<std::string> seen;
    auto old = SetDialogPresenter([&](const DialogRequest& r) {
        seen.push_back(r.text);
        return DIALOG_YES;
    });
    // The fixture cleared the presenter, so the one handed back is empty.
    EXPECT_FALSE(old);
    EXPECT_EQ(ShowDialog(Confirm()), DIALOG_YES);
    DialogRequest odd;
    odd.kind = DIALOG_CUSTOM;
    odd.title = "T\tab";
    odd.text = "line 1\rline 2\n\x01";
    EXPECT_EQ(ShowDialog(odd), DIALOG_YES);
    EXPECT_EQ(seen.size(), 2u);
    // Each line holds the kind, title and text separated by tabs. Tabs, carriage returns, line
    // feeds and control characters are written as escapes, so one box stays one line.
    EXPECT_EQ(wd::test::ReadFile(dir / "boxes.log"),
              "confirmation\tConfirmation\tC:\\LOG\\ - not exist. Create?\t3\n"
              "custom\tT\\tab\tline 1\\rline 2\\n\\x01\t4\n");
}

TEST_F(Seam, AScriptWinsOverThePresenterAndNeverRunsDry) {
    wd::test::WriteFile(dir / "answers.txt", "# one answer per box\r\n1\r\n\r\ntimeout\nclose\n"
                                             "TIMEOUT\nbogus\n64\n");
    setenv("WD_DIALOG_SCRIPT", (dir / "answers.txt").c_str(), 1);
    SetDialogPresenter([](const DialogRequest&) { return DIALOG_CANCEL; });
    DialogRequest noTimeout;
    noTimeout.buttons = DIALOG_OK;
    noTimeout.closeResult = DIALOG_OK;
    // The comment line and the blank line take no box, so the six answer lines serve the first six
    // boxes. Keywords match regardless of case, and a time-out or close answers with the box's own
    // timeoutResult or closeResult. The presenter's Cancel never appears, not even once the script
    // is used up.
    const uint32_t expected[] = {DIALOG_YES,
                                 DIALOG_NO,
                                 DIALOG_NO,
                                 0 /* no time-out result */,
                                 DIALOG_OK /* a bad line closes */,
                                 DIALOG_IGNORE,
                                 DIALOG_NO /* script used up: nobody answers */};
    DialogRequest boxes[] = {Confirm(), Confirm(), Confirm(), noTimeout,
                             noTimeout, Confirm(), Confirm()};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(ShowDialog(boxes[i]), expected[i]) << "box " << i;
}

} // namespace
} // namespace wd::platform
