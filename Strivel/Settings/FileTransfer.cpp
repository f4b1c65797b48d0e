/*
 * Copies or deletes the files named in a job, and works out beforehand how many bytes a copy
 * takes. TransferFiles() walks the job's names and hands them to Copy() or Delete(), which add
 * their results to the job's counters and put questions and messages through its hooks. Names
 * ending in "set" go to the host document, while other files are handled here with
 * std::filesystem. File system errors are taken as error codes, so a failed file is counted and
 * the loop goes on to the next one.
 */
#include "Strivel/Settings/FileTransfer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <system_error>

#include "Platform/Module.h"
#include "Platform/Trace.h"
#include "Shared/Users/UserFile.h"
#include "Strivel/Settings/FileKinds.h"

namespace fs = std::filesystem;

namespace filemanager {

// The cast matters because tolower() is undefined for negative values, which bytes above 127 give
// where char is signed.
std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(uint8_t(c)));
    return text;
}

// Cuts at the last dot, so "a.b.pp" gives "a.b"; a name without a dot comes back whole.
std::string BaseName(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// "a.b.pp" gives "pp" without the dot; a name with no dot gives an empty string.
std::string Extension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Uses local time, so the name changes at local midnight. tm_year counts from 1900 and tm_mon from
// 0: the values 124, 2 and 5 give "2024-03-05".
std::string AutoLogSetName(std::time_t when) {
    std::tm t{};
    localtime_r(&when, &t);
    char text[32];
    std::snprintf(text, sizeof text, "%d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    return text;
}

namespace {

// symlink_status() does not follow links, so a link to a regular file is still reported as a link
// and fails here. A missing or unreadable path also gives false.
bool IsPlainFile(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

// A listed name is one path component of a plain file in `folder`: a name
// that would reach outside the folder, or a link, is never touched.
bool InsideFolder(const fs::path& folder, const std::string& name) {
    return IsUserName(name) && IsPlainFile(folder / name);
}

// A link at the target is removed first, because copy_file() would otherwise write through it into
// the file it points to. The result rests on copy_file() alone, which sets the error code anew.
bool CopyPlain(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (!IsPlainFile(from)) return false;
    if (fs::is_symlink(fs::symlink_status(to, ec))) fs::remove(to, ec);
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) platform::DebugTrace("File manager: copy of " + from.string() + " failed: " + ec.message());
    return !ec;
}

// fs::remove() returns false without an error when the path does not exist, so a file that has
// already gone gives false but no trace.
bool RemovePlain(const fs::path& path) {
    std::error_code ec;
    const bool removed = fs::remove(path, ec);
    if (ec) platform::DebugTrace("File manager: delete of " + path.string() + " failed: " + ec.message());
    return removed && !ec;
}

std::string Say(const stTransferJob& job, int number, const char* english) {
    return job.text ? job.text(number, english) : std::string(english);
}

// The early returns keep the cases apart: today's log set is refused before anything is touched, a
// set is left to the host document, and the rest is removed here.
void Delete(stTransferJob& job, const std::string& name) {
    const fs::path& source = job.Source();
    const std::string base = BaseName(name), extension = Lower(Extension(name));
    if (job.kind == KIND_AUTO_LOGS && job.fromUnit && base == AutoLogSetName(job.today ? job.today : std::time(nullptr))) {
        if (job.tell) job.tell(Say(job, 1206, "Log File Error"), Say(job, 1207, "Unable to delete today's auto log file"));
        ++job.failures;
        return;
    }
    // The folder is passed with a closing "/" and the set without its extension. Without a host
    // document a set cannot be handled and counts as a failure.
    if (extension == "set") {
        std::string folder = source.string(), set = base;
        if (!folder.empty() && folder.back() != '/') folder += '/';
        if (!job.hostDoc || !job.hostDoc->LocateLogRecord(folder, set, 0)) ++job.failures;
        else ++job.done;
        return;
    }
    if (!InsideFolder(source, name) || !RemovePlain(source / name)) {
        ++job.failures;
        return;
    }
    ++job.done;
    if (job.kind == KIND_PART_PROFILES && job.hostDoc && job.hostDoc->GetPartText() == base)
        job.hostDoc->SetPartText(std::string(), 0);
    // The profile itself is already gone, so the list now holds just its companions: after "p1.pp"
    // is removed, "p1.bmp" would still be found.
    if (extension == "pp")
        for (const std::string& other : FilesOfBase(source, base))
            if (!RemovePlain(source / other)) ++job.failures;
}

// The source is checked before the user is asked, so no question appears for a name that would be
// refused anyway.
void Copy(stTransferJob& job, const std::string& name) {
    const fs::path& source = job.Source();
    const fs::path& target = job.Destination();
    const std::string base = BaseName(name), extension = Lower(Extension(name));
    if (!InsideFolder(source, name)) {
        ++job.failures;
        return;
    }
    // A set is stored packed on the other side: its ".sez" is what may exist there.
    std::string tested = name;
    // "shift.set" is looked for as "shift.sez".
    if (extension == "set") tested.back() = 'z';
    std::error_code ec;
    // Answering no leaves both counters as they were. Without an ask hook the copy goes ahead.
    if (fs::exists(target / tested, ec)) {
        const std::string question = base + " " + Say(job, 568, "file") + " " + Say(job, 1119, "already exists, override?");
        if (job.ask && !job.ask(question)) return;
    }
    if (extension == "set") {
        if (!job.hostDoc || !job.hostDoc->CopyStoredFile(base, target.string() + "/", source.string() + "/", 0)) {
            if (job.tell) job.tell(Say(job, 566, "Log Error"), Say(job, 567, "Copy Error, currently logging to this file."));
            ++job.failures;
        } else {
            ++job.done;
        }
        return;
    }
    if (job.kind == KIND_USERS && !job.fromUnit) {
        // A user file from a drive becomes one of the unit's users only when
        // it deciphers to a valid record with this installation's key.
        CObjSecurity user;
        std::string why;
        if (!ReadUserFile(source / name, user, 1, &why)) {
            platform::DebugTrace("File manager: user file " + name + " refused: " + why);
            ++job.failures;
            return;
        }
    }
    if (extension == "pp") {
        // CopyPlain() stands before "&& ok" so that the remaining members are still copied after
        // one has failed. The group counts once, as done or as failed.
        bool ok = true;
        for (const std::string& member : FilesOfBase(source, base)) ok = CopyPlain(source / member, target / member) && ok;
        ok ? ++job.done : ++job.failures;
        return;
    }
    CopyPlain(source / name, target / name) ? ++job.done : ++job.failures;
}

}  // namespace

// The dot is part of the prefix, so base "part1" takes "part1.pp" but not "part10.pp". The names
// are gathered before the caller changes the folder, and sorted because directory order is
// unspecified. A folder that cannot be opened gives an empty list.
std::vector<std::string> FilesOfBase(const fs::path& folder, const std::string& base) {
    std::vector<std::string> out;
    const std::string prefix = Lower(base) + ".";
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (Lower(name).rfind(prefix, 0) == 0 && IsPlainFile(it->path())) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> ListFolder(const fs::path& folder, const std::string& extension, const std::string& nameFilter) {
    std::vector<std::string> out;
    for (const fs::path& file : platform::FindFiles(folder, nameFilter.empty() ? "*." + extension : nameFilter))
        if (IsPlainFile(file)) out.push_back(file.filename().string());
    return out;
}

// "default.svu", in upper or lower case, is passed over without being counted, yet its step is
// still sent so that the progress reaches the number of names: three names with it among them give
// three steps.
int TransferFiles(stTransferJob& job) {
    for (const std::string& name : job.names) {
        if (Lower(name) != "default.svu") {
            if (job.operation) Copy(job, name);
            else Delete(job, name);
        }
        if (job.step) job.step();
    }
    return 0;
}

// With a host document the size of a name comes from there; without one it is the plain file size,
// and an unreadable file adds nothing.
uint64_t NeededBytes(CCommDocBase* doc, const fs::path& source, const std::vector<std::string>& names, uint8_t kind) {
    uint64_t needed = 0;
    for (const std::string& name : names) {
        const fs::path path = source / name;
        if (doc) {
            needed += doc->ReadSavedFileList(path.string(), kind == KIND_LOGS ? 0 : 1);
        } else {
            std::error_code ec;
            const uintmax_t size = fs::file_size(path, ec);
            if (!ec) needed += size;
        }
        if (Lower(Extension(name)) == "pp")
            for (const std::string& member : FilesOfBase(source, BaseName(name))) {
                // The profile was counted above, so just its companions are added: a profile of 40
                // KB with two companions of 10 KB each gives 60 KB.
                if (member == name) continue;
                std::error_code ec;
                const uintmax_t size = fs::file_size(source / member, ec);
                if (!ec) needed += size;
            }
    }
    return needed;
}

// An exact fit is accepted. Sizes are shown in units of 1000 bytes, rounded down: 2,560,000 needed
// and 1,999,999 available read 2560 KB and 1999 KB.
std::optional<std::string> FreeSpaceRefusal(uint64_t needed, uint64_t available,
                                            const std::function<std::string(int, const char*)>& text) {
    if (needed <= available) return std::nullopt;
    auto say = [&](int n, const char* e) { return text ? text(n, e) : std::string(e); };
    char numbers[2][32];
    std::snprintf(numbers[0], sizeof numbers[0], " : %llu KB\n", static_cast<unsigned long long>(needed / 1000));
    std::snprintf(numbers[1], sizeof numbers[1], ": %llu KB", static_cast<unsigned long long>(available / 1000));
    return say(1210, "Not enough free space on destination drive") + ".\n" + say(634, "Needed") + numbers[0] +
           say(635, "Available") + numbers[1];
}

}  // namespace filemanager
