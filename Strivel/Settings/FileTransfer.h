#pragma once

// The working half of the file manager: copying and deleting the selected
// files of one side (run on a worker thread) and the free-space rule checked
// before a copy. Files that belong together move as one: a log set through
// the host document, a part profile with every file of its base name.
//
// The worker reaches the window only through the hooks of the job, which the
// window makes to send it messages: each hook returns once the window's
// thread has handled it.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Shared/Contracts/CommDocBase.h"

namespace filemanager {

struct stTransferJob {
    CCommDocBase* hostDoc = nullptr;
    uint8_t fromUnit = 1;     // the source is the unit's list
    std::filesystem::path unitFolder, driveFolder;
    uint8_t operation = 1;    // 1 copy, 0 delete
    uint8_t kind = 0;
    std::vector<std::string> names;  // file names with extension, in list order

    // One progress step.
    std::function<void()> step;
    // A yes/no question on the window's thread (true for yes).
    std::function<bool(const std::string& text)> ask;
    // A message with one button on the window's thread.
    std::function<void(const std::string& caption, const std::string& text)> tell;
    // Texts by number (the language table), with the built-in English text.
    std::function<std::string(int number, const char* english)> text;
    // Today, for the auto log set that must not be deleted; tests set it.
    std::time_t today = 0;

    // Set by the worker: files that could not be moved or were refused.
    int failures = 0;
    int done = 0;

    const std::filesystem::path& Source() const { return fromUnit ? unitFolder : driveFolder; }
    const std::filesystem::path& Destination() const { return fromUnit ? driveFolder : unitFolder; }
};

// The worker's body: every name of the job in order. Returns 0.
int TransferFiles(stTransferJob& job);

// The bytes a copy of `names` from `source` needs (a log set with its data files).
uint64_t NeededBytes(CCommDocBase* doc, const std::filesystem::path& source, const std::vector<std::string>& names,
                     uint8_t kind);

// The refusal text of the free-space rule, or nothing when `needed` fits in `available`.
std::optional<std::string> FreeSpaceRefusal(uint64_t needed, uint64_t available,
                                            const std::function<std::string(int, const char*)>& text);

// The base name of today's automatic log set, "%d-%02d-%02d".
std::string AutoLogSetName(std::time_t when);

// `name` less everything from its last ".", and the text after it.
std::string BaseName(const std::string& name);
std::string Extension(const std::string& name);
std::string Lower(std::string text);

// The files (not folders or links) of `folder` whose name is `base` + "." + anything, case-insensitively.
std::vector<std::string> FilesOfBase(const std::filesystem::path& folder, const std::string& base);

// The names in `folder` matching the list pattern: `nameFilter` when not
// empty, else "*.<extension>"; regular files only, in directory order.
std::vector<std::string> ListFolder(const std::filesystem::path& folder, const std::string& extension,
                                    const std::string& nameFilter);

}  // namespace filemanager
