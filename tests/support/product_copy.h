#pragma once
// A private product folder for one test. Programs find their own folder through
// /proc/self/exe, which resolves symbolic links, so the copy is made of hard links
// (copies where the file system has none). Files a program or a test may rewrite
// (settings, configuration, reports: names ending in .INI, .CFG, .REP or .RCM in any
// case) are copied, never linked, so no write reaches the build's product folder.
//
//   wd::test::ProductCopy folder;                        // of StageDir()
//   folder.Write("PELROAM.CFG", "[AlertMail]\r\nSmtpServer=127.0.0.1:2525\r\n");
//   folder.Put(TestBuildDir() / "variants/script/WELKARO.DLL", "WELKARO.DLL");
//   wd::test::RunProgram({(folder / "Pelroam.exe").string()}, options);
#include <filesystem>
#include <string>

#include "test_env.h"

namespace wd::test {

class ProductCopy {
public:
    // In = a relative path: the product goes into that folder inside the scratch folder
    // instead of the scratch folder itself, so that a test can name its folders
    // ("b\\s/p\\r") and look at the folders around it.
    explicit ProductCopy(const std::filesystem::path& from = StageDir(),
                         const std::filesystem::path& in = {});
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // The scratch folder that holds it all.
    const std::filesystem::path& scratch() const { return dir_.path(); }

    // Replaces (or adds) name with a copy of the host file from.
    void Put(const std::filesystem::path& from, const std::string& name);
    // Replaces (or adds) name with a new file holding bytes.
    void Write(const std::string& name, const std::string& bytes);
    void Remove(const std::string& name);

private:
    TempDir dir_;
    std::filesystem::path path_;
};

} // namespace wd::test
