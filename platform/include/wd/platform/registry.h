#pragma once
// The registry store: one text file in the REGEDIT4 form, the file named by
// WD_REGISTRY, else $XDG_DATA_HOME/wardmere/registry.reg.
//
//   REGEDIT4
//
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Classes\.html]
//   @="htmlfile"
//   "Level"=dword:00000002
//
// Key names are compared without regard to ASCII case; "@" is a key's default value
// (an empty value name). String values escape '\' and '"' with a backslash. Other
// value kinds written by hand (hex:...) are kept but not read. HKEY_CLASSES_ROOT is
// HKEY_LOCAL_MACHINE\SOFTWARE\Classes. A write changes one line and keeps every other
// byte of the file; the new file replaces the old one by a rename, under a lock file
// so that processes do not lose each other's writes.
//
// While the file does not exist, the store holds the defaults: the host's browser
// opener is registered for ".html" (class "htmlfile", whose shell\open\command is
// "xdg-open.EXE" "%1"). The first write creates the file from them.
//
// Every function returns 0 or a Windows error number (2 missing key or value, 6 bad
// handle, 13 value of another kind, 87 bad name, 5 store not writable); the number
// is also left in GetLastError().
#include <cstdint>
#include <string>

namespace wd::platform {

using HKEY = uintptr_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002;
inline constexpr HKEY HKEY_USERS = 0x80000003;

// Value kinds, Windows numbering.
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_DWORD = 4;

// Opens an existing key (one that is listed, or that has a listed key below it).
// path may be empty (the key itself); parent may be a root or an open key.
uint32_t RegOpenKey(HKEY parent, const std::string& path, HKEY& key);
// Opens a key, creating it (and its parents) in the store when missing.
uint32_t RegCreateKey(HKEY parent, const std::string& path, HKEY& key);
uint32_t RegCloseKey(HKEY key);

uint32_t RegQueryString(HKEY key, const std::string& name, std::string& value);
uint32_t RegQueryDword(HKEY key, const std::string& name, uint32_t& value);
// The kind of a value (REG_SZ, REG_DWORD, REG_NONE for other kinds); 2 when missing.
uint32_t RegQueryType(HKEY key, const std::string& name, uint32_t& type);

uint32_t RegSetString(HKEY key, const std::string& name, const std::string& value);
uint32_t RegSetDword(HKEY key, const std::string& name, uint32_t value);
uint32_t RegDeleteValue(HKEY key, const std::string& name);

// The store's file and its default text.
std::string RegistryFile();
std::string DefaultRegistryText();

} // namespace wd::platform
