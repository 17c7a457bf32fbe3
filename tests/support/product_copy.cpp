/*
 * Fills the test's product folder from a source tree: folders are recreated, regular files are
 * hard-linked, and rewritable ones are copied. Put and Write remove a name before making it, so
 * they never write through a link.
 */
#include "product_copy.h"

#include <algorithm>
#include <cctype>

namespace fs = std::filesystem;

namespace wd::test {
namespace {

bool IsRewritten(const fs::path& file) {
    std::string ext = file.extension().string();
    // The extension is lowercased first, so PELROAM.CFG and pelroam.cfg are both copied.
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".ini" || ext == ".cfg" || ext == ".rep" || ext == ".rcm";
}

void LinkOrCopy(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (!IsRewritten(from)) {
        fs::create_hard_link(from, to, ec);
        if (!ec)
            return;
    }
    // Reached for a rewritable file or when linking fails, for instance across file systems.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

} // namespace

ProductCopy::ProductCopy(const fs::path& from, const fs::path& in)
    : path_(in.empty() ? dir_.path() : dir_ / in.string()) {
    fs::create_directories(path_);
    for (const auto& e : fs::recursive_directory_iterator(from)) {
        const fs::path to = path_ / fs::relative(e.path(), from).string();
        if (e.is_directory())
            fs::create_directories(to);
        else if (e.is_regular_file())
            LinkOrCopy(e.path(), to);
    }
}

void ProductCopy::Put(const fs::path& from, const std::string& name) {
    // Removing first breaks a hard link, so the write cannot reach the build's file.
    Remove(name);
    fs::copy_file(from, path_ / name);
}

void ProductCopy::Write(const std::string& name, const std::string& bytes) {
    Remove(name);
    WriteFile(path_ / name, bytes);
}

void ProductCopy::Remove(const std::string& name) {
    std::error_code ec;
    fs::remove(path_ / name, ec);
}

} // namespace wd::test
