#pragma once
// The console's one settings record, the file it is stored in and the folders and file
// names the console works with.
#include <cstdint>
#include <string>

#include "wd/common/paths.h"
#include "wd/common/settings.h"
#include "wd/console/config_record.h"

namespace wd::console {

// The settings of this run.
extern TConfigRecord ConfigRecord;
// The product folder, with a trailing backslash.
extern std::string ProductFolder;
// The file LoadConfig reads, and the file every save writes.
extern std::string ConfigReadName;
extern std::string ConfigWriteName;

// Reads a stored image; Record changes only when the file holds a valid one. A read of
// ConfigWriteName notes what it held (see ConfigFileChanged).
bool ReadConfigFile(const std::string& name, TConfigRecord& record);
// Stores Record (its checksum set, a plain-text password replaced by its hashed form)
// with the platform's WriteWholeFile: the file keeps its owner, mode, attributes and
// links, and a failed save leaves the old file whole unless it had to be written in
// place. A new file gets mode 0600. A write of ConfigWriteName notes what it holds now.
bool WriteConfigFile(const std::string& name, TConfigRecord& record);

// ConfigWriteName no longer holds what this console last read from it or wrote to it:
// another console (or anything else) saved it since. False before the first read.
bool ConfigFileChanged();

// What a window's save does when another program may have saved the file meanwhile.
enum class SaveCheck {
    Save,     // the file is as this console left it, or the user chose to overwrite it
    Reloaded, // the user chose to read it again: ConfigRecord holds it (when readable)
    Kept,     // the user chose neither: nothing is saved and nothing changed
};
// Before a window saves: when ConfigFileChanged, asks whether to overwrite the file
// (Yes), read it again (No) or neither (Cancel).
SaveCheck CheckBeforeSave();

// Reads ConfigReadName into ConfigRecord; fills in an empty log name (and stores it at
// once, unless the settings were read from another file than ConfigWriteName's).
bool LoadConfig();

// The settings are read from a file of the user's choice; saves still go to
// ConfigWriteName, and LoadConfig writes nothing on its own.
void SetConfigReadName(const std::string& name);
// The file of the user's choice could not be read: an error box names it, and the
// settings are taken from ConfigWriteName (the fresh ones stay when that cannot be read
// either), so that a save without a change writes back what that file held.
void FallBackFromChosenFile();

// The file the shared settings name for an extension, and the program's own folder +
// Name (wd/common/settings.h, wd/common/paths.h).
using common::ProgramPath;
using common::SuiteFileName;
// The second image of the configuration.
std::string RcmFileName();
// ProductFolder + Name, cut at 255 characters.
std::string ProductPath(const std::string& name);

// The configuration unit's start step: the product folder, both file names and the
// fresh record. The end step clears the product folder.
void StartConfigUnit();
void EndConfigUnit();

} // namespace wd::console
