#pragma once
// The console's own command-line switches and the start-up flag NoBitmaps. The switch
// unit reads the switches once at start; the environment unit reads NoBitmaps.
#include <string>

namespace wd::console {

// SET with a non-empty value: no opening clip.
extern bool SwitchSET;
// CONFIG present: only the options window, modally.
extern bool SwitchCONFIG;
// ONLINE present: only the real-time protection window, modally.
extern bool SwitchONLINE;
// NOAVI present: no opening clip.
extern bool SwitchNOAVI;
// CONFIGFILE with a non-empty value: the settings are read from ConfigFileArg, the
// engine is not started, and saves still go to the default configuration file.
extern bool SwitchCONFIGFILE;
extern std::string ConfigFileArg;

// The shared settings value [Interface] ShowBitmaps is OFF (in any case): the windows
// show no pictures beside their controls.
extern bool NoBitmaps;

// Sets the switch flags from the parsed command line (common::Switches); a switch
// without the value its flag asks for counts as absent.
void ReadConsoleSwitches();

// The switch unit's and the environment unit's start steps.
void StartSwitchUnit();
void StartEnvironmentUnit();

} // namespace wd::console
