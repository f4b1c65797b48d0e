#pragma once

// Heap objects that travel with window messages between the program and its
// screen modules; the receiver owns them. Exported, so that a payload made on
// one side of a module boundary is recognised on the other.

#include <string>
#include <utility>
#include <vector>

#include "Platform/Export.h"
#include "Platform/Ui/Messages.h"

// A text: a name typed or chosen, a command's text.
struct STRIVEL_API TextPayload : ui::MessagePayload {
    explicit TextPayload(std::string t = {}) : text(std::move(t)) {}
    std::string text;
};

// A list of names: stored parts, I/O sets, defaults.
struct STRIVEL_API NamesPayload : ui::MessagePayload {
    explicit NamesPayload(std::vector<std::string> n = {}) : names(std::move(n)) {}
    std::vector<std::string> names;
};
