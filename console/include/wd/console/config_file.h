#pragma once
// The console's one settings record, the file it is stored in and the folders and file
// names the console works with.
#include <cstdint>
#include <string>

#include "wd/console/config_record.h"

namespace wd::console {

// The settings of this run.
extern TConfigRecord ConfigRecord;
// The product folder, with a trailing backslash.
extern std::string ProductFolder;
// The file LoadConfig reads, and the file every save writes.
extern std::string ConfigReadName;
extern std::string ConfigWriteName;

// Reads a stored image; Record changes only when the file holds a valid one.
bool ReadConfigFile(const std::string& name, TConfigRecord& record);
// Stores Record (its checksum set, a plain-text password replaced by its hashed form):
// the image goes to a new file beside Name, which then replaces Name and takes over its
// read-only and hidden attributes. False leaves the old file whole. A new file gets mode
// 0600.
bool WriteConfigFile(const std::string& name, TConfigRecord& record);

// Reads ConfigReadName into ConfigRecord; fills in an empty log name (and stores it at
// once, unless the settings were read from another file than ConfigWriteName's).
bool LoadConfig();

// The settings are read from a file of the user's choice; saves still go to
// ConfigWriteName, and LoadConfig writes nothing on its own.
void SetConfigReadName(const std::string& name);

// The file the shared settings name for an extension ([Files] Ext + "FN"), else
// WARDMERE.Ext, in the program folder.
std::string SuiteFileName(const std::string& ext);
// The second image of the configuration.
std::string RcmFileName();
// ProductFolder + Name, cut at 255 characters.
std::string ProductPath(const std::string& name);
// The program's own folder + Name, made absolute, cut at 255 characters.
std::string ProgramPath(const std::string& name);

// The configuration unit's start step: the product folder, both file names and the
// fresh record. The end step clears the product folder.
void StartConfigUnit();
void EndConfigUnit();

} // namespace wd::console
