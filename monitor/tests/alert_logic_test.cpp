// The mail-receivers dialog's rules without widgets.
#include <gtest/gtest.h>

#include "wd/monitor/alert_logic.h"

namespace wd::monitor {
namespace {

TEST(AlertLogic, AddIsEnabledForAddressLikeTexts) {
    const struct {
        std::string text;
        bool enabled;
    } cases[] = {
        {"a@b", true},
        {"a@", false},    // at-sign last
        {"ab", false},    // no at-sign
        {"@b", true},     // at-sign first
        {"a@b@c", true},  // two at-signs
        {"a b@c", false}, // a blank
        {"a@b ", false},
        {"", false},
        {"first.last-x_y@Host-1.example", true},
        {"a+b@c", false},
        {"a@b\xE9", false},                   // letters beyond A-Z
        {"a@b,c", false},                     // would split the stored list
        {std::string(252, 'a') + "@b", true}, // 254 characters
        {std::string(253, 'a') + "@b", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        AlertLogic logic;
        logic.FormActivate();
        logic.EdtReceiverChange(c.text);
        EXPECT_EQ(logic.AddEnabled, c.enabled);
    }
}

TEST(AlertLogic, AddSkipsADuplicateInAnyCaseAndEmptiesTheEdit) {
    AlertLogic logic;
    logic.Fill("smtp.example", "a@x.example");
    logic.FormActivate();
    logic.EdtReceiverChange("A@X.example");
    logic.BtnAddClick();
    EXPECT_EQ(logic.Receivers, StringList{"a@x.example"});
    EXPECT_EQ(logic.Receiver, "");
    EXPECT_FALSE(logic.AddEnabled);
    EXPECT_TRUE(logic.FocusReceiver);

    logic.EdtReceiverChange("b@y.example");
    logic.BtnAddClick();
    EXPECT_EQ(logic.Receivers, (StringList{"a@x.example", "b@y.example"}));
}

TEST(AlertLogic, DeleteFollowsTheListsFocusAndSelection) {
    AlertLogic logic;
    logic.Fill("", "a@x.example,b@y.example,c@z.example");
    logic.FormActivate();
    EXPECT_FALSE(logic.DelEnabled);

    // Entering the list without a selection leaves Delete off; leaving it turns it on.
    logic.LstReceiversEnter();
    EXPECT_FALSE(logic.DelEnabled);
    logic.LstReceiversExit();
    EXPECT_TRUE(logic.DelEnabled);
    logic.BtnDelClick();
    EXPECT_FALSE(logic.DelEnabled);
    EXPECT_EQ(logic.Receivers.size(), 3u);
    EXPECT_FALSE(logic.FocusReceiver);

    logic.Selected = 1;
    logic.LstReceiversEnter();
    EXPECT_TRUE(logic.DelEnabled);
    logic.BtnDelClick();
    EXPECT_EQ(logic.Receivers, (StringList{"a@x.example", "c@z.example"}));
    EXPECT_EQ(logic.Selected, -1);
    EXPECT_FALSE(logic.DelEnabled);
    EXPECT_TRUE(logic.FocusReceiver);
}

// A receiver stored longer than the dialog accepts is shown and kept whole.
TEST(AlertLogic, StoredReceiversAreNeverCut) {
    const std::string longReceiver = std::string(290, 'a') + "@x.example";
    AlertLogic logic;
    logic.Fill("smtp.example", "b@y.example," + longReceiver);
    logic.FormActivate();
    EXPECT_EQ(logic.Receivers, (StringList{"b@y.example", longReceiver}));
    EXPECT_EQ(JoinCommaList(logic.Receivers), "b@y.example," + longReceiver);
}

TEST(AlertLogic, EachOpeningShowsTheStoredReceiversOnly) {
    AlertLogic logic;
    logic.Fill("smtp.example", "a@x.example");
    logic.EdtReceiverChange("b@y.example");
    logic.BtnAddClick();
    // Cancelled: the stored values are what the next opening shows.
    logic.Fill("smtp.example", "a@x.example");
    logic.FormActivate();
    EXPECT_EQ(logic.Receivers, StringList{"a@x.example"});
    EXPECT_EQ(logic.Server, "smtp.example");
    logic.Fill("", "");
    EXPECT_TRUE(logic.Receivers.empty());
}

} // namespace
} // namespace wd::monitor
