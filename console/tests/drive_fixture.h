#pragma once
// A scratch drive table for one test: letters mapped to folders of a temporary tree.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_env.h"

namespace wd::test {

class ScratchDrives {
public:
    // Z: and C: are unmapped unless Add maps them again.
    ScratchDrives() : file_(std::getenv("WD_DRIVES")) { text_ = "[Z:]\nFolder=\n[C:]\nFolder=\n"; }
    ~ScratchDrives() { std::filesystem::remove(file_); }

    // Maps Letter to a new folder of the tree (made unless MakeFolder is false).
    std::filesystem::path Add(char letter, const std::string& type, const std::string& label = {},
                              const std::string& share = {}, bool makeFolder = true) {
        const std::filesystem::path folder = dir_ / std::string(1, letter);
        if (makeFolder)
            std::filesystem::create_directories(folder);
        text_ += "[" + std::string(1, letter) + ":]\nFolder=" + folder.string() + "\nType=" + type +
                 "\n";
        if (!label.empty())
            text_ += "Label=" + label + "\n";
        if (!share.empty())
            text_ += "Share=" + share + "\n";
        WriteFile(file_, text_);
        return folder;
    }
    void Write() { WriteFile(file_, text_); }

private:
    std::filesystem::path file_;
    TempDir dir_;
    std::string text_;
};

} // namespace wd::test
