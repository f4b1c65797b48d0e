#include "StrivelUpdate/FileUpdates.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "Platform/Trace.h"
#include "Strivel/UnitRestore/MaintenanceHost.h"
#include "StrivelUpdate/FolderCopy.h"

namespace update {

namespace fs = std::filesystem;

namespace {

struct Line {
    std::string verb, arg1, arg2;
};

Line Split(const std::string& text) {
    Line line;
    const size_t first = text.find(',');
    if (first == std::string::npos) return line;  // no verb
    line.verb = text.substr(0, first);
    const size_t second = text.find(',', first + 1);
    if (second == std::string::npos) {
        line.arg1 = text.substr(first + 1);
    } else {
        line.arg1 = text.substr(first + 1, second - first - 1);
        line.arg2 = text.substr(second + 1);
    }
    return line;
}

bool IsSafeComponent(const std::string& part) {
    if (part == "." || part == "..") return false;
    for (unsigned char c : part)
        if (c < 0x20 || c == 0x7F || c == ':') return false;
    return true;
}

std::string ErrorText(int error) { return std::strerror(error); }

bool MoveFile(const fs::path& from, const fs::path& to, int* error) {
    std::error_code ec;
    fs::create_directory(to.parent_path(), ec);
    const fs::file_status st = fs::symlink_status(to, ec);
    if (fs::exists(st)) {
        if (!fs::is_symlink(st)) fs::permissions(to, fs::perms::owner_write, fs::perm_options::add, ec);
        fs::remove(to, ec);
    }
    ec.clear();
    fs::rename(from, to, ec);
    if (ec == std::errc::cross_device_link) {
        ec.clear();
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        if (!ec) fs::remove(from, ec);
    }
    *error = ec.value();
    return !ec;
}

void Refuse(const std::string& text) { platform::DebugTrace("FileUpdates: refused line '" + text + "'"); }

void Execute(const fs::path& install, const fs::path& source, const std::string& text, const MessageSink& message) {
    const Line line = Split(text);
    fs::path a, b;
    if (line.verb == "MOVE") {
        fs::path folder;
        if (!ResolveUnder(source, line.arg1, &a) || !ResolveUnder(install, line.arg2, &folder) ||
            a == source)
            return Refuse(text);
        const std::string relative = fs::relative(a, source).string();
        if (!ResolveUnder(folder, relative, &b)) return Refuse(text);
        int error = 0;
        if (!MoveFile(a, b, &error) && message)
            message("Error", ErrorText(error) + " with file " + a.string() + " to " + b.string());
    } else if (line.verb == "DELETEFILE") {
        const std::string relative = line.arg2.empty() ? line.arg1 : line.arg2 + "/" + line.arg1;
        if (line.arg1.empty() || !ResolveUnder(install, relative, &a) || a == install) return Refuse(text);
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(a, ec);
        if (!ec && fs::exists(st) && !fs::is_directory(st)) fs::remove(a, ec);
    } else if (line.verb == "DELETEFILES") {
        if (line.arg1.find_first_of("/\\") != std::string::npos || !ResolveUnder(install, line.arg2, &a))
            return Refuse(text);
        if (const int rc = DeleteMatchingFiles(a, line.arg1))
            platform::DebugTrace("FileUpdates: " + ErrorText(rc) + " deleting in " + a.string());
    } else if (line.verb == "DELETEFOLDER") {
        // The installation itself is never the folder to delete.
        if (!ResolveUnder(install, line.arg1, &a) || a == install) return Refuse(text);
        if (const int rc = maintenance::DeleteFolderContents(a, true, true))
            platform::DebugTrace("FileUpdates: " + ErrorText(rc) + " deleting " + a.string());
    }
}

}  // namespace

bool ResolveUnder(const fs::path& root, const std::string& relative, fs::path* out) {
    *out = root;
    if (!relative.empty() && (relative[0] == '/' || relative[0] == '\\')) return false;
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find_first_of("/\\", start);
        if (end == std::string::npos) end = relative.size();
        const std::string part = relative.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        if (!IsSafeComponent(part)) return false;
        *out /= part;
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(*out, ec))) return false;
    }
    return true;
}

void RunFileUpdates(const fs::path& install, const fs::path& source, const std::string& fileName,
                    const MessageSink& message) {
    const fs::path file = source / fileName;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(file, ec))) return;
    {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            if (message) message("Update Error", "Error: Problems with version file. " + ErrorText(errno));
            return;
        }
        std::string text;
        while (std::getline(in, text)) {
            if (!text.empty() && text.back() == '\r') text.pop_back();
            Execute(install, source, text, message);
        }
        if (in.bad()) {
            if (message) message("Update Error", "Error: Problems with version file. " + ErrorText(errno));
            return;
        }
    }
    if (!fs::remove(file, ec) && message)
        message("Error", ec.message() + " Deleting file " + file.string());
}

}  // namespace update
