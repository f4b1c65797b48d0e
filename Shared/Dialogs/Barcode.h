#pragma once

// The barcode settings of the operator program, shared by the document and
// the screens that read a scanner which types like a keyboard.

#include <cstdint>
#include <string>

struct stBarcode {
    uint8_t enabled = 0;
    std::string partProfilePrefix;  // UTF-8
    std::string userPrefix;
    std::string suffix;             // ends a barcode; empty: Enter ends it
};
