#pragma once
// What may stand where a program expects a file: a FIFO (opening it for reading waits for
// a writer), a folder, or a device (a link to /dev/zero, which never ends).
#include <filesystem>
#include <string>

namespace wd::test {

enum class NotAFile { Fifo, Folder, Device };
inline constexpr NotAFile kNotAFile[] = {NotAFile::Fifo, NotAFile::Folder, NotAFile::Device};

std::string NameOf(NotAFile kind);
// Makes one at path (its folder must exist).
void PutNotAFile(NotAFile kind, const std::filesystem::path& at);
// True while path is still what PutNotAFile made: nothing was written in its place.
bool StillNotAFile(NotAFile kind, const std::filesystem::path& at);

} // namespace wd::test
