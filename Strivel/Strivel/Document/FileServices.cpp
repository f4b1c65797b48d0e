/*
 * Walks folders through std::filesystem with error codes instead of exceptions, so an entry that
 * can't be read or removed is passed over and a failed step ends that walk quietly.
 * AddFolderToArchive serves two passes with one set of filters: a call with a null archive counts,
 * a call with an archive adds, so the count matches the adds as long as the folder doesn't change
 * between them. SupportArchiveName is independent of the walk.
 */
#include "Strivel/Strivel/Document/FileServices.h"

#include <cstdio>
#include <system_error>

#include "Platform/FileVersion.h"
#include "Platform/Ui/Messages.h"
#include "Shared/Contracts/CompressionLibrary.h"
#include "Shared/Contracts/ViewMessages.h"
#include "Shared/Settings/Maker.h"

namespace fs = std::filesystem;

namespace {
constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
}  // namespace

void EmptyFolder(const std::string& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        // is_directory follows links, so a link to a folder stays too; a link to a file is removed
        // itself, not its target.
        if (it->is_directory(e)) continue;
        fs::remove(it->path(), e);
    }
}

std::string GetFileVersionText(const std::string& path) {
    return platform::FileVersionText(path, strivel::kMakerName, strivel::kMakerLegalForm);
}

int AddFolderToArchive(CCompressionLibrary* archive, const fs::path& folder, QObject* requester, int rootLength,
                       bool top) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return 0;
    int count = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code e;
        if (it->is_symlink(e)) continue;  // a link may lead anywhere: only the folder's own files
        if (it->is_directory(e)) {
            if (name == "StrivelLogs" || name == "StrivelAutoLogs") continue;
            // The archive is written in temp/; the user files hold the passcodes
            // and Secrets/ the installation's passcode and key.
            if (top && (name == "temp" || name == "Users" || name == "Secrets")) continue;
            // Passing top as false lets a deeper folder named "temp" or "Users" be packed. In the
            // adding pass the recursion returns 0.
            count += AddFolderToArchive(archive, it->path(), requester, rootLength, false);
            continue;
        }
        if (!it->is_regular_file(e)) continue;
        if (!archive) {
            ++count;
            continue;
        }
        archive->AddFile(it->path().string(), rootLength);
        if (requester) ui::PostMessage(requester, UM_SUPPORT_ARCHIVE_PROGRESS, 2, 0);
    }
    return archive ? 0 : count;
}

std::string SupportArchiveName(const std::string& unitName, std::time_t now) {
    std::tm t{};
    localtime_r(&now, &t);
    char time[64];
    // tm_mon runs from 0, so 0 gives January, and tm_year counts from 1900.
    std::snprintf(time, sizeof time, "%s-%02d-%04d-%02d-%02d.zip", kMonths[t.tm_mon % 12], t.tm_mday, t.tm_year + 1900,
                  t.tm_hour, t.tm_min);
    return "Vexum-Files_" + (unitName.empty() ? std::string() : unitName + "_") + time;
}
