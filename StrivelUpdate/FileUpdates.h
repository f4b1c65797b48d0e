#pragma once

// The update command file ("FileUpdates.txt") of an update source folder:
// one command a line, verb, first argument, rest of the line.
//   MOVE,file,folder          source/file to install/folder/file
//   DELETEFILE,file[,folder]  install/folder/file
//   DELETEFILES,pattern,folder  the matching files of install/folder
//   DELETEFOLDER,folder       install/folder with everything in it
// Every path stays inside its root: an absolute path, a "..", or a path
// through a symbolic link refuses the line. MOVE copies: the image stays as
// it was signed (the command file too), so that one drive updates every
// unit of a line; running it again gives the same installation.

#include <filesystem>
#include <functional>
#include <string>

namespace update {

class CUpdateJournal;

inline constexpr const char kFileUpdatesName[] = "FileUpdates.txt";

// A message for the person at the unit: a title and a text.
using MessageSink = std::function<void(const std::string& title, const std::string& text)>;

// `relative` ("\" or "/" separated) under `root`, or false when it would
// leave the root or pass through a symbolic link. Empty components are
// skipped; an empty path is the root itself.
bool ResolveUnder(const std::filesystem::path& root, const std::string& relative, std::filesystem::path* out);

// Runs source/fileName against `install` when the file exists. With a
// journal (begun on `install`), every change is noted in it first.
void RunFileUpdates(const std::filesystem::path& install, const std::filesystem::path& source,
                    const std::string& fileName, const MessageSink& message, CUpdateJournal* journal = nullptr);

}  // namespace update
