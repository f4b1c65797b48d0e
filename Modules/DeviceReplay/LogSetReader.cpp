/*
 * Turns a log set on disk into a flat list of serialised commands. ReadLogSet chooses by
 * extension: a .sav file goes straight to ReadDataFile, while a .set file goes through ReadIndex
 * first and then each named file is read in index order. Results are appended to the caller's
 * vectors, and problems gather in one optional error string, so a call can succeed and still
 * report what it left out.
 */
#include "Modules/DeviceReplay/LogSetReader.h"

#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace replay {

namespace {

// No command the logic writes comes near this; a length above it is a torn or foreign file.
constexpr uint32_t kLargestRecord = 16u << 20;
constexpr size_t kLengthSize = 4;

// Replaces the content of out. An empty file is a successful read of an empty string.
bool ReadWhole(const fs::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Joins messages with "; " so that a later problem does not hide an earlier one. A null error
// means the caller does not want the text.
void AddError(std::string* error, const std::string& text) {
    if (!error) return;
    if (!error->empty()) *error += "; ";
    *error += text;
}

// A bare file name: no folder part, not "." or "..".
bool IsBareName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos;
}

}  // namespace

bool ReadIndex(const fs::path& indexPath, std::vector<fs::path>& dataFiles, std::string* error) {
    std::string text;
    if (!ReadWhole(indexPath, text)) {
        AddError(error, "cannot read the log set index " + indexPath.string());
        return false;
    }
    const fs::path folder = indexPath.parent_path();
    size_t lineStart = 0;
    while (lineStart < text.size()) {
        size_t lineEnd = text.find('\n', lineStart);
        // The last line may lack its newline; it then runs to the end of the text, and the next
        // start lies past the end, which stops the loop.
        if (lineEnd == std::string::npos) lineEnd = text.size();
        std::string line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        // A data-file line: the file's name, then its counters after commas.
        const size_t sav = line.find(".sav");
        // Lines without ".sav", such as the heading, are passed over.
        if (sav == std::string::npos) continue;
        // Cutting right after the extension also drops the counters and a trailing carriage
        // return: "a.sav,0-3\r" gives "a.sav".
        std::string name = line.substr(0, sav + 4);
        while (!name.empty() && (name.front() == '\r' || name.front() == ' ')) name.erase(name.begin());
        if (!IsBareName(name)) {
            AddError(error, "the index names a data file outside its folder: " + name);
            continue;
        }
        // Appending an absolute path would replace the folder altogether, so the name check has to
        // come first.
        dataFiles.push_back(folder / name);
    }
    if (dataFiles.empty()) {
        AddError(error, "the log set index " + indexPath.string() + " names no data file");
        return false;
    }
    return true;
}

bool ReadDataFile(const fs::path& path, std::vector<std::string>& records, std::string* error) {
    std::string bytes;
    if (!ReadWhole(path, bytes)) {
        AddError(error, "cannot read the log data file " + path.string());
        return false;
    }
    size_t at = 0;
    while (at < bytes.size()) {
        if (bytes.size() - at < kLengthSize) {
            AddError(error, path.filename().string() + " ends inside a record length at byte " + std::to_string(at));
            break;
        }
        // Read as unsigned bytes, since a signed char of 0x80 or more would spread its sign over
        // the higher bits of the length.
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.data() + at);
        const uint32_t length = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
        // The check above guarantees at least four bytes here, so the subtraction cannot wrap.
        // Bytes 00 00 01 02 mean 258, which needs 258 more bytes in the file. After a bad length
        // the start of the next record is unknown, so reading stops.
        if (length == 0 || length > kLargestRecord || length > bytes.size() - at - kLengthSize) {
            AddError(error, path.filename().string() + " has a torn or foreign record at byte " + std::to_string(at));
            break;
        }
        records.emplace_back(bytes, at + kLengthSize, length);
        at += kLengthSize + length;
    }
    return true;
}

bool ReadLogSet(const fs::path& path, std::vector<std::string>& records, std::string* error) {
    if (path.extension() == ".sav") return ReadDataFile(path, records, error);
    if (path.extension() != ".set") {
        AddError(error, path.string() + " is neither a log set index (.set) nor a log data file (.sav)");
        return false;
    }
    std::vector<fs::path> files;
    if (!ReadIndex(path, files, error)) return false;
    bool any = false;
    // The read stands before "|| any" on purpose: the other way round, the first success would
    // short-circuit the reading of every later file.
    for (const fs::path& file : files) any = ReadDataFile(file, records, error) || any;
    return any;
}

}  // namespace replay
