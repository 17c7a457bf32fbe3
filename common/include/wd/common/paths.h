#pragma once
// Path routines on Windows-form paths ("C:\DIR\FILE.EXT"): folders end at "\" or ":". A
// host path (one beginning with "/") is taken by the host's rules instead: its folders end
// at "/", and a "\" or ":" in it is part of a name.
#include <string>
#include <string_view>

namespace wd::common {

// S + "\" unless S already ends with "\"; an empty S gives "\". A host path gets "/".
std::string AddBackslash(std::string_view s);
void AppendBackslash(std::string& s);
// S without one trailing "\", except a drive root of three characters such as C:\. A
// host path loses one trailing "/", except the root "/".
std::string DelBackslash(std::string_view s);
void RemoveBackslash(std::string& s);

// Everything up to and including the last "\" or ":" (a host path's last "/"); empty
// when there is none.
std::string FilePathOf(std::string_view path);
// Everything after the last "\" or ":" (a host path's last "/").
std::string FileNameOf(std::string_view path);

// The path of Name, one entry's name as a folder listing gives it, inside Folder:
// AddBackslash(Folder) + Name. A name that holds a "\" has no Windows form, so inside a
// Windows-form folder it is joined to the folder's host path.
std::string NameInFolder(std::string_view folder, std::string_view name);

// Path with its extension (what follows the last "." behind the last "\" or ":") replaced
// by "." + Ext; a path without an extension gets it appended.
std::string WithExtension(std::string_view path, std::string_view ext);

// The platform's FullPathName: the absolute Windows form, "." and ".." resolved, a
// relative path taken from the current folder.
std::string FullPathOf(std::string_view path);

// The program's full path in Windows form, cut at 255 characters; when the system reports
// none, the first parameter of the command line.
std::string ProgramFileName();

// The program's own folder + Name, made absolute.
std::string ExeRelPath(std::string_view name);
// ExeRelPath cut at 255 characters.
std::string ProgramPath(std::string_view name);
std::string ExeRelPathFor(std::string_view programPath, std::string_view name);

// The program path with its extension replaced by "." + the first 4 characters of Ext.
std::string ExeWithExt(std::string_view ext);
std::string ExeWithExtFor(std::string_view programPath, std::string_view ext);

// The first parameter of a command line in Windows form: a quoted text without its
// quotes, or everything up to the first blank.
std::string FirstParameter(std::string_view commandLine);

} // namespace wd::common
