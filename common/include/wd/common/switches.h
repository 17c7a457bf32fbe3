#pragma once
// Command-line switches: a slash and a name, alone, followed by "=" and a value, or followed
// by a blank and a value. Names are compared without regard to ASCII case.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace wd::common {

class TSwitchesClass {
public:
    // ValueLimit cuts every value Find gives (the monitor keeps short strings of 255).
    explicit TSwitchesClass(std::size_t valueLimit = std::string::npos) : valueLimit_(valueLimit) {}

    // The whole command line in Windows form, program path included.
    std::string CommandText;

    // CommandText := the command line of this process.
    void Parse();
    // CommandText := the given command line.
    void Parse(std::string commandLine) { CommandText = std::move(commandLine); }

    // True when the switch is present, also with an empty value; Value is empty when it is
    // absent. A value can hold no "/": every "/" begins the next switch.
    bool Find(std::string_view name, std::string& value) const;

private:
    std::size_t valueLimit_;
};

// The program's one instance: created by the switch unit of the console and the monitor
// (StartSharedUnits), null in the updater and after the units have ended.
extern std::unique_ptr<TSwitchesClass> Switches;

} // namespace wd::common
