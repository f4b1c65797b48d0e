/*
 * Turns a line of numbers joined by dashes into six byte values or a refusal that says which
 * number was wrong. ParseUnitRestoreCommandLine cuts the text at the dashes, has LeadingNumber
 * read each piece, then checks the ranges in a fixed order. Numbers missing at the end count as 0.
 * Nothing is narrowed to a byte until the checks have passed.
 */
#include "Strivel/UnitRestore/CommandLine.h"

#include <array>

namespace {

// Leading blanks, then the leading digits; no digits give 0. Saturates far
// above every range, so a long run of digits is refused, not wrapped.
uint64_t LeadingNumber(std::string_view piece) {
    size_t i = 0;
    while (i < piece.size() && (piece[i] == ' ' || piece[i] == '\t')) ++i;
    if (i < piece.size() && piece[i] == '+') ++i;
    uint64_t value = 0;
    for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i) {
        value = value * 10 + uint64_t(piece[i] - '0');
        // Capping at each digit keeps the multiplication from overflowing: 4294967297 ends as
        // 1000000 and is refused, though its low 8 bits alone would read 1.
        if (value > 1000000) value = 1000000;
    }
    return value;
}

bool IsUnitMode(uint64_t v) {
    switch (v) {
        case 0: case 1: case 2: case 3: case 10: case 11: case 12: case 20: case 21: case 22: return true;
        default: return false;
    }
}

}  // namespace

ParsedCommandLine ParseUnitRestoreCommandLine(std::string_view line) {
    ParsedCommandLine parsed;
    // The search starts at index 1, so a dash in first place is not enough: "-5" stays at Reset,
    // as does an empty line.
    if (line.size() < 2 || line.find('-', 1) == std::string_view::npos) return parsed;

    std::array<uint64_t, 6> n{};
    size_t dash = line.find('-');
    n[0] = LeadingNumber(line.substr(0, dash));
    size_t next = line.find('-', dash + 1);
    if (next != std::string_view::npos) {
        n[1] = LeadingNumber(line.substr(dash + 1, next - dash - 1));
        dash = next;
        // Numbers 3 to 5: up to the next "-", or the rest of the line and zeros after it.
        for (int i = 2; i <= 4; ++i) {
            next = line.find('-', dash + 1);
            // In "1-2-3" the third number takes the rest of the line, and the npos in dash then
            // skips the sixth, so the last three stay 0.
            if (next == std::string_view::npos) {
                n[i] = LeadingNumber(line.substr(dash + 1));
                dash = std::string_view::npos;
                break;
            }
            n[i] = LeadingNumber(line.substr(dash + 1, next - dash - 1));
            dash = next;
        }
        if (dash != std::string_view::npos) n[5] = LeadingNumber(line.substr(dash + 1));
    }

    parsed.kind = ParsedCommandLine::Kind::Refused;
    // Only the first failure is reported: "5-9-0" names unit mode 5 and not hardware 9.
    if (!IsUnitMode(n[0])) parsed.error = "unit mode " + std::to_string(n[0]);
    else if (n[1] > 2) parsed.error = "hardware " + std::to_string(n[1]);
    else if (n[2] > 5) parsed.error = "link mode " + std::to_string(n[2]);
    else if (n[3] > 255) parsed.error = "port " + std::to_string(n[3]);
    else if (n[4] > 255) parsed.error = "action " + std::to_string(n[4]);
    else if (n[4] >= kSilentAction && n[0] == 0) parsed.error = "no unit mode for a silent switch";
    else if (n[5] > 2) parsed.error = "baud choice " + std::to_string(n[5]);
    if (!parsed.error.empty()) {
        parsed.error = "UnitRestore: refused command line '" + std::string(line) + "': " + parsed.error;
        return parsed;
    }
    parsed.kind = ParsedCommandLine::Kind::Values;
    parsed.values = {uint8_t(n[0]), uint8_t(n[1]), uint8_t(n[2]), uint8_t(n[3]), uint8_t(n[4]), uint8_t(n[5])};
    return parsed;
}
