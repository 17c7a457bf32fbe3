#pragma once
// The outside readers that prove a document: olefile (under Debian's python3), gsf, and
// soffice converting documents to text or CSV. Tests skip with a message when a tool is
// absent.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace wd::engine::test {

// Empty when the tool runs; else why it does not.
std::string MissingOfficeTool(const std::string& tool); // "olefile", "gsf" or "soffice"

// Every stream of each file as olefile reads it: path -> SHA-256 (hex). A file olefile
// cannot open has no entry.
std::map<std::string, std::map<std::string, std::string>>
OlefileStreams(const std::vector<std::filesystem::path>& files);

// The bytes of one stream by gsf, or none when gsf fails.
std::optional<std::string> GsfCat(const std::filesystem::path& file, const std::string& path);
// Whether gsf lists the file without an error or a warning.
bool GsfListsCleanly(const std::filesystem::path& file, std::string* complaint = nullptr);

// The text (filter "txt:Text") or first sheet (filter "csv") of each file, converted by
// one soffice run; a file it could not convert has no entry.
std::map<std::filesystem::path, std::string>
SofficeConvert(const std::vector<std::filesystem::path>& files, const std::string& filter);

std::string Sha256Hex(const std::string& bytes);

} // namespace wd::engine::test
