#pragma once
// A presenter for the dialog seam that records every box and answers from a list (then
// with the box's own close answer), installed for the lifetime of the object.
#include <deque>
#include <vector>

#include "wd/platform/dialog.h"

namespace wd::test {

class ScriptedBoxes {
public:
    explicit ScriptedBoxes(std::deque<uint32_t> answers = {}) : answers_(std::move(answers)) {
        previous_ = platform::SetDialogPresenter([this](const platform::DialogRequest& r) {
            shown.push_back(r);
            if (answers_.empty())
                return r.closeResult;
            const uint32_t a = answers_.front();
            answers_.pop_front();
            return a;
        });
    }
    ~ScriptedBoxes() { platform::SetDialogPresenter(previous_); }
    ScriptedBoxes(const ScriptedBoxes&) = delete;
    ScriptedBoxes& operator=(const ScriptedBoxes&) = delete;

    std::vector<platform::DialogRequest> shown;

private:
    std::deque<uint32_t> answers_;
    platform::DialogPresenter previous_;
};

} // namespace wd::test
