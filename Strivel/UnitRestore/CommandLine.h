#pragma once

// UnitRestore's command line: six decimal numbers joined by "-", unit mode,
// hardware, link mode, port, action code, baud choice.

#include <cstdint>
#include <string>
#include <string_view>

struct UnitRestoreCommandLine {
    uint8_t unitMode = 0;
    uint8_t hardware = 0;
    uint8_t linkMode = 0;
    uint8_t port = 0;
    uint8_t action = 0;
    uint8_t baud = 0;
};

// Action codes from this one on switch silently; this one restarts the machine after.
inline constexpr uint8_t kSilentAction = 250;
inline constexpr uint8_t kSilentRestartAction = 252;

struct ParsedCommandLine {
    enum class Kind {
        Reset,    // no usable command line: the dialog in reset mode
        Values,   // the six numbers
        Refused,  // numbers outside what a unit can be set to (error says which)
    };
    Kind kind = Kind::Reset;
    UnitRestoreCommandLine values;
    std::string error;
};

// Reads the command line. A number outside its range (unit mode 1, 2, 3, 10,
// 11, 12, 20, 21, 22 or 0 where the dialog asks; hardware 0-2; link mode 0-5;
// port and action 0-255; baud choice 0-2) refuses the whole line, rather than
// keeping the low 8 bits of a value no caller meant.
ParsedCommandLine ParseUnitRestoreCommandLine(std::string_view line);
