#pragma once

// Small file services of the document: emptying a folder of its files, the
// version text of one of the system's own files, and the walk of the program
// folder that the support archive packs.

#include <ctime>
#include <filesystem>
#include <string>

#include "Platform/Export.h"

class CCompressionLibrary;
class QObject;

// Deletes every file directly in the folder; subfolders and their files stay,
// a file that cannot be deleted is left.
STRIVEL_API void EmptyFolder(const std::string& folder);

// "%d.%d.%d.%d" of the file's version mark when its company is the maker; else empty.
STRIVEL_API std::string GetFileVersionText(const std::string& path);

// With a null archive, the number of files the walk would add; with one, adds
// them (named by their path less the first rootLength characters), posts
// UM_SUPPORT_ARCHIVE_PROGRESS (2, 0) to the requester for each, and returns 0.
// Folders named "StrivelLogs" or "StrivelAutoLogs" are passed over at any
// depth, and at the top the archive's own "temp" folder, the user files and
// the installation's secrets.
STRIVEL_API int AddFolderToArchive(CCompressionLibrary* archive, const std::filesystem::path& folder,
                                   QObject* requester, int rootLength, bool top = true);

// "Vexum-Files_<unit>_<Month>-<dd>-<yyyy>-<HH>-<MM>.zip" (no unit part for an empty name).
STRIVEL_API std::string SupportArchiveName(const std::string& unitName, std::time_t now);
