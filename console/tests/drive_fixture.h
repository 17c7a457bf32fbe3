#pragma once
// A scratch drive table for one test: letters mapped to folders of a temporary tree.
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "test_env.h"

namespace wd::test {

class ScratchDrives {
public:
    // Z: and C: are unmapped unless Add or Map maps them again.
    ScratchDrives() : file_(std::getenv("WD_DRIVES")) {
        sections_['Z'] = "Folder=\n";
        sections_['C'] = "Folder=\n";
        Write();
    }
    ~ScratchDrives() { std::filesystem::remove(file_); }

    // Maps Letter to a new folder of the tree (made unless MakeFolder is false).
    std::filesystem::path Add(char letter, const std::string& type, const std::string& label = {},
                              const std::string& share = {}, bool makeFolder = true) {
        const std::filesystem::path folder = dir_ / std::string(1, letter);
        if (makeFolder)
            std::filesystem::create_directories(folder);
        std::string section = "Folder=" + folder.string() + "\nType=" + type + "\n";
        if (!label.empty())
            section += "Label=" + label + "\n";
        if (!share.empty())
            section += "Share=" + share + "\n";
        sections_[letter] = section;
        Write();
        return folder;
    }
    // Maps Letter to an existing host folder.
    void Map(char letter, const std::filesystem::path& folder, const std::string& type) {
        sections_[letter] = "Folder=" + folder.string() + "\nType=" + type + "\n";
        Write();
    }

private:
    void Write() {
        std::string text;
        for (const auto& [letter, section] : sections_)
            text += "[" + std::string(1, letter) + ":]\n" + section;
        WriteFile(file_, text);
    }

    std::filesystem::path file_;
    TempDir dir_;
    std::map<char, std::string> sections_;
};

} // namespace wd::test
