#pragma once

// Packer's contract: packs files into one ZIP archive and unpacks an archive
// into a folder. A caller loads the module by name for each use, makes one
// object through the factory, uses it for one archive and deletes it before
// the module is unloaded. Paths are narrow texts (UTF-8) passed by value.

#include <cstdint>
#include <string>
#include <vector>

class CCompressionLibrary {
public:
    virtual ~CCompressionLibrary() = default;
    // Kept free so that the operations keep their places.
    virtual void Reserved() {}
    // Starts a new archive for `archivePath`. The archive is written under a
    // temporary name and appears at its path, replacing any file of that name,
    // only when CloseArchive completes it. `mode` is accepted and not used.
    virtual bool CreateArchive(std::string archivePath, int32_t mode) = 0;
    // Adds a file as one entry: named by its path without the first
    // `rootLength` characters, or by its bare file name when `rootLength` is 0.
    virtual bool AddFile(std::string filePath, int32_t rootLength) = 0;
    // Finishes the archive; false when it could not be completed, in which case
    // nothing appears at the archive path and any older file there stays.
    virtual bool CloseArchive() = 0;
    // Writes every entry into `targetFolder` under its entry name; true only when
    // the whole archive was written out. An archive with an entry name that is
    // not a single file name (a separator, "..", a control character) is refused
    // before anything is written.
    virtual bool ExtractArchive(std::string archivePath, std::string targetFolder) = 0;
    // The entry names of a finished archive, in stored order; false when it
    // cannot be read. A packer checks an archive with it before it deletes
    // the files it packed.
    virtual bool ListArchive(std::string archivePath, std::vector<std::string>* names) {
        (void)archivePath, (void)names;
        return false;
    }
};

// The module's factory: a new object owned by the caller.
using GetCompressionLibraryFn = CCompressionLibrary*();
inline constexpr const char* kCompressionModule = "Packer";
inline constexpr const char* kGetCompressionLibrary = "GetCompressionLibrary";
