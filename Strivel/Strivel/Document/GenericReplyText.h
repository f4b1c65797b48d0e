#pragma once

// The texts of the logic's generic replies that the document takes apart:
// the name lists (parts, defaults archives, machine I/O sets) and the
// capability study's method names. They come from the logic, which may be
// another unit's, over the network.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace genericreplies {

// Names that each end with `extension`, run together ("A.ppB.pp"); text
// after the last one is dropped.
std::vector<std::string> SplitNames(const std::string& text, const std::string& extension);

// "3,Peak,5,Area,": pairs of a decimal number and a name, added to the table
// (a number already there keeps its name).
void AddMethodNames(const std::string& text, std::map<uint8_t, std::string>& table);

}  // namespace genericreplies
