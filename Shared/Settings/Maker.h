#pragma once

// The maker's marks: the two texts a company name must hold for the system to
// show a file's version as one of its own (lower case), and the company name
// its own binaries carry.

#include <string_view>

// The company name that the system's own binaries carry in their version mark.
#define STRIVEL_MAKER_COMPANY "Vexum Messtechnik GmbH"

namespace strivel {

inline constexpr std::string_view kMakerName = "vexum";
inline constexpr std::string_view kMakerLegalForm = "gmbh";

}  // namespace strivel
