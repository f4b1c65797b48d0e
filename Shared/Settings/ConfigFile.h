#pragma once

// A settings text file bound to one path: lines of key, comma, value, each
// ended by CR LF; numbers first, then texts, each in the byte order of the
// keys. The store is passed to every load and save; the file holds none.

#include <filesystem>
#include <string>
#include <string_view>

#include "Platform/Export.h"
#include "Shared/Settings/ConfigBase.h"

class STRIVEL_API CConfigFile {
public:
    // Called before every load or save.
    void SetPath(const std::filesystem::path& path) { m_Path = path; }
    const std::filesystem::path& Path() const { return m_Path; }

    // Adds the file's entries to the store, which is not emptied first. A key
    // the file names holds what its last line there says: a plain number line
    // leaves it no text, a text line no number, whatever the store held. False
    // when the file cannot be read; the store is then untouched.
    bool Load(CConfigBase* store);
    // Replaces the file by every entry of the store, atomically. False (with
    // LastError) when the store is null or the file cannot be written; the old
    // file then stays as it was.
    bool Save(const CConfigBase* store);
    // Why the last Load or Save failed; empty after a success.
    const std::string& LastError() const { return m_strLastError; }

    // The two halves of the text form.
    static void Parse(CConfigBase* store, std::string_view text);
    static std::string Format(const CConfigBase* store);

private:
    std::filesystem::path m_Path;
    std::string m_strLastError;
};
