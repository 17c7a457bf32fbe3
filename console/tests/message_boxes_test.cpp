// The shortcut boxes as the dialog seam receives them, and the error texts.
#include <gtest/gtest.h>

#include "scripted_boxes.h"
#include "test_env.h"
#include "wd/common/message_table.h"
#include "wd/common/settings.h"
#include "wd/console/file_helpers.h"
#include "wd/console/message_boxes.h"

namespace wd::console {
namespace {

using wd::platform::DialogRequest;

// Holds the five numbers of a DialogRequest that the shortcut table fixes, so each case is checked
// with one equality.
struct Box {
    uint32_t kind, buttons, defaultButton, closeResult, timeoutResult;
    bool operator==(const Box&) const = default;
};

// The kind is cast to uint32_t so it compares with the table's plain numbers.
Box Of(const DialogRequest& r) {
    return {uint32_t(r.kind), r.buttons, r.defaultButton, r.closeResult, r.timeoutResult};
}

TEST(Shortcuts, FillTheBoxAsTheirTableSays) {
    // The 30-second time-out must reach the seam as 30000 milliseconds in every case.
    DialogTimeOut = 30;
    // In the table, kinds run 0 warning, 1 error, 2 information, 3 confirmation and 4 plain. 512
    // joins the buttons only when a help context is non-zero, as ShowInfo with 17 and abort with 5
    // show.
    struct Case {
        const char* what;
        std::function<void()> call;
        Box box;
    } cases[] = {
        {"ShowOk warning", [] { ShowOk("t", 0, mkWarning); }, {0, 4, 4, 4, 4}},
        {"ShowOk plain", [] { ShowOk("t", 0, mkPlain); }, {4, 4, 4, 4, 4}},
        {"ShowError", [] { ShowError("t", 0); }, {1, 4, 4, 4, 4}},
        {"ShowInfo", [] { ShowInfo("t", 0); }, {2, 4, 4, 4, 4}},
        {"ShowInfo with help", [] { ShowInfo("t", 17); }, {2, 4 | 512, 4, 4, 4}},
        {"retry + ignore", [] { ShowErrorButtons("t", 96, 0); }, {1, 96, 32, 0, 32}},
        {"ok + cancel", [] { ShowErrorButtons("t", 12, 0); }, {1, 12, 4, 0, 4}},
        {"retry + abort", [] { ShowErrorButtons("t", 48, 0); }, {1, 48, 32, 0, 32}},
        {"abort alone", [] { ShowErrorButtons("t", 16, 0); }, {1, 16, 0, 0, 0}},
        {"abort with help", [] { ShowErrorButtons("t", 16, 5); }, {1, 16 | 512, 0, 0, 0}},
        {"confirm", [] { Confirm("t", false, 0); }, {3, 3, 1, 2, 2}},
        {"confirm with cancel", [] { Confirm("t", true, 0); }, {3, 11, 1, 2, 2}},
    };
    for (const Case& c : cases) {
        // A fresh scripted presenter per case keeps shown to that call's single box.
        wd::test::ScriptedBoxes boxes;
        c.call();
        ASSERT_EQ(boxes.shown.size(), 1u) << c.what;
        EXPECT_EQ(Of(boxes.shown[0]), c.box) << c.what;
        EXPECT_EQ(boxes.shown[0].timeoutMs, 30000u) << c.what;
    }
}

TEST(Shortcuts, TitlesTextsHelpAndAnswers) {
    DialogTimeOut = 0;
    // Answers are used in order: 1 makes Confirm true, 2 and 8 make it false, and ShowError
    // returns the two 4s unchanged.
    wd::test::ScriptedBoxes boxes({1, 2, 8, 4, 4});
    EXPECT_TRUE(Confirm("Sure?", true, 0));
    EXPECT_FALSE(Confirm("Sure?", true, 0));
    EXPECT_FALSE(Confirm("Sure?", true, 0));
    // A path of 255 characters keeps the text after it; only a runaway text is cut.
    const std::string question = std::string(255, 'p') + " - does not exist. Create it?";
    EXPECT_EQ(ShowError(question, 42), 4);
    EXPECT_EQ(ShowError(std::string(3000, 'e'), 0), 4);
    ASSERT_EQ(boxes.shown.size(), 5u);
    EXPECT_EQ(boxes.shown[0].title, "Confirmation");
    EXPECT_EQ(boxes.shown[0].timeoutMs, 0u) << "a time-out of 0 waits for the user";
    EXPECT_EQ(boxes.shown[3].title, "Error");
    EXPECT_EQ(boxes.shown[3].text, question);
    EXPECT_EQ(boxes.shown[4].text, std::string(1024, 'e'));
    EXPECT_EQ(boxes.shown[3].helpContext, 42);

    // A second presenter set up while the first still exists receives the next box.
    wd::test::ScriptedBoxes plain;
    ShowOk("x", 0, mkPlain);
    EXPECT_EQ(plain.shown[0].title, "");
}

// Codes map to keys spelled exactly, with both Err and err in use. Several codes share one key,
// and codes with no key give an empty one.
TEST(ErrorTexts, KeysAreSpelledExactly) {
    const std::pair<int, const char*> keys[] = {
        {2, "msgIOerr02"},
        {18, "msgIOerr02"},
        {3, "msgIOerr03"},
        {4, "msgIOErr04"},
        {5, "msgIOerr05"},
        {8, "msgIOerr08"},
        {15, "msgInvDrive"},
        {16, "msgIOerr10"},
        {19, "msgIOerr96"},
        {150, "msgIOerr96"},
        {21, "msgIOerr15"},
        {152, "msgIOerr15"},
        {23, "msgIOerr17"},
        {154, "msgIOerr17"},
        {27, "msgIOerr1B"},
        {158, "msgIOerr1B"},
        {28, "msgIOerr1C"},
        {159, "msgIOerr1C"},
        {29, "msgIOerr1D"},
        {160, "msgIOerr1D"},
        {30, "msgIOerr1E"},
        {161, "msgIOerr1E"},
        {31, "msgIOerr1F"},
        {32, "msgIOerr20"},
        {83, "msgIOerr53"},
        {100, "msgIOerr64"},
        {237, "msgIOerr64"},
        {101, "msgIOerr65"},
        {156, "msgIOErr9C"},
        {157, "msgIOErr9D"},
        {162, "msgIOerrA2"},
        {0, ""},
        {1, ""},
        {6, ""},
        {200, ""},
        {241, ""},
    };
    for (const auto& [code, key] : keys)
        EXPECT_EQ(IoErrorKey(uint8_t(code)), key) << code;
}

TEST(ErrorTexts, ComeFromTheMessageTable) {
    // Each table line is a key, then blanks, then the text.
    common::MessageTable = common::ParseMessageTable("msgIOerr05          Access denied\n"
                                                     "msgIOErr04          Too many open files\n");
    EXPECT_EQ(IoErrorText(5), "Access denied");
    EXPECT_EQ(IoErrorText(4), "Too many open files");
    EXPECT_EQ(IoErrorText(3), "msgIOerr03") << "no entry: the key itself";
    EXPECT_EQ(IoErrorText(200), "");
    // The table is freed so later tests do not see these two entries.
    common::FreeMessageTable();
}

// Trace of the table: 258 is shown as msgIOerr02 and left in LastIoError as 2, and 241 + 512 is
// left as 241. An empty text shows the key alone, a text with a key shows "text - key", and a text
// whose code has no key shows "text - Error No: n", except 241, which shows the text alone. Error
// 0 shows nothing and returns 0.
TEST(ReportIoError, Messages) {
    struct Case {
        int32_t error;
        const char* text;
        const char* shown; // nullptr: no box
        int32_t errorAfter;
    } cases[] = {
        {258, "", "msgIOerr02", 2},
        {0, "C:\\X", nullptr, 0},
        {5, "", "msgIOerr05", 5},
        {200, "C:\\LOG\\", "C:\\LOG\\ - Error No: 200", 200},
        {241, "Engine failed", "Engine failed", 241},
        {241 + 512, "Engine failed", "Engine failed", 241},
        {21, "A:", "A: - msgIOerr15", 21},
        {-3, "neg", "neg - Error No: -3", -3},
    };
    for (const Case& c : cases) {
        // The scripted answer mbOk is what ReportIoError must return whenever a box is shown.
        wd::test::ScriptedBoxes boxes({mbOk});
        LastIoError = c.error;
        const uint16_t answer = ReportIoError(c.text, mbOk);
        EXPECT_EQ(LastIoError, c.errorAfter) << c.error;
        if (!c.shown) {
            EXPECT_EQ(answer, 0) << c.error;
            EXPECT_TRUE(boxes.shown.empty()) << c.error;
            continue;
        }
        EXPECT_EQ(answer, mbOk);
        ASSERT_EQ(boxes.shown.size(), 1u) << c.error;
        EXPECT_EQ(boxes.shown[0].text, c.shown) << c.error;
        EXPECT_EQ(boxes.shown[0].kind, wd::platform::DIALOG_ERROR);
    }
}

} // namespace
} // namespace wd::console

namespace wd::console {
namespace {

TEST(DialogFontChoice, InterfaceFontAtEightOrTenPoints) {
    common::InterfaceFont = "Tahoma";
    // Not Japanese gives 8 points and Japanese 10, with the name always taken from InterfaceFont.
    // Both globals are reset afterwards for later tests.
    for (const auto& [japanese, size] : {std::pair{false, 8}, std::pair{true, 10}}) {
        common::InterfaceJapanese = japanese;
        CreateDialogFont();
        EXPECT_EQ(DialogFont.name, "Tahoma");
        EXPECT_EQ(DialogFont.pointSize, size) << japanese;
    }
    common::InterfaceJapanese = false;
    common::InterfaceFont.clear();
}

} // namespace
} // namespace wd::console
