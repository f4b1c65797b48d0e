/*
 * Builds an archive of compressed files and appends it to a copy of an installer program.
 * EntriesOf reads a folder into entries, BuildArchive turns them into bytes, and WriteInstaller
 * joins these to the program and writes the result. The archive holds the compressed streams
 * first, then a directory describing them, then a fixed trailer. Everything is put together in
 * memory before the output is opened.
 */
#include "tools/SfxPack/SfxPack.h"

#include <zlib.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace sfxpack {

namespace {

// Lowest byte first on any machine: 0644, which is 0x1A4, becomes A4 01 00 00.
void PutLE32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char(v >> (8 * i) & 0xFF));
}

std::string Deflate(const std::string& bytes) {
    // compressBound gives the largest size the result can have; compress2 then sets size to the
    // real length, and the string is cut to it.
    uLongf size = compressBound(uLong(bytes.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()),
              uLong(bytes.size()), Z_BEST_COMPRESSION);
    out.resize(size);
    return out;
}

}  // namespace

// The trailer is 18 bytes: the entry count (4), the version (4) and the marker (10). Name and
// folder are each followed by their length, so the directory can be read backwards from the end of
// the file, without a separate field for where it starts.
std::string BuildArchive(uint64_t baseOffset, const std::vector<PackEntry>& entries, ArchiveFormat format) {
    std::string data, directory;
    for (const auto& e : entries) {
        const std::string stream = Deflate(e.bytes);
        if (format == ArchiveFormat::WithModes) PutLE32(directory, e.mode & 0777);
        // Offsets count from the start of the finished file, not of the archive: with baseOffset
        // 1000 and a first stream of 40 bytes, the second entry gets 1040.
        PutLE32(directory, uint32_t(baseOffset + data.size()));
        PutLE32(directory, uint32_t(e.bytes.size()));
        PutLE32(directory, uint32_t(stream.size()));
        directory += e.name;
        PutLE32(directory, uint32_t(e.name.size()));
        directory += e.folder;
        PutLE32(directory, uint32_t(e.folder.size()));
        data += stream;
    }
    std::string archive = data + directory;
    PutLE32(archive, uint32_t(entries.size()));
    archive += format == ArchiveFormat::WithModes ? "1.11" : "1.10";
    archive += "!VARK_SFX!";
    return archive;
}

std::vector<PackEntry> EntriesOf(const std::filesystem::path& folder) {
    std::vector<PackEntry> entries;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        if (!item.is_regular_file()) continue;
        PackEntry e;
        e.name = item.path().filename().string();
        const std::filesystem::path relative = std::filesystem::relative(item.path().parent_path(), folder);
        // A file directly in the folder has the relative path ".", which is written as a single
        // backslash; one in a/b gets "a\b\".
        if (relative.empty() || relative == ".") {
            e.folder = "\\";
        } else {
            for (const auto& part : relative) e.folder += part.string() + "\\";
        }
        e.mode = uint32_t(item.status().permissions() & std::filesystem::perms::mask) & 0777;
        std::ifstream in(item.path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        e.bytes = s.str();
        entries.push_back(std::move(e));
    }
    // Directory iteration has no fixed order; sorting gives the same entry order for the same
    // tree.
    std::sort(entries.begin(), entries.end(),
              [](const PackEntry& a, const PackEntry& b) { return a.folder + a.name < b.folder + b.name; });
    return entries;
}

bool WriteInstaller(const std::filesystem::path& program, const std::filesystem::path& output,
                    const std::vector<PackEntry>& entries, std::string* error) {
    std::ifstream in(program, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + program.string();
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    std::string bytes = s.str();
    // The size is taken before the append, so it is the program's own length, exactly where the
    // archive's data begins.
    bytes += BuildArchive(bytes.size(), entries);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes what is still buffered, so a late write error shows up in the check that
    // follows.
    out.close();
    if (!out) {
        if (error) *error = "cannot write " + output.string();
        return false;
    }
    std::filesystem::permissions(output, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                             std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                             std::filesystem::perms::others_exec);
    return true;
}

}  // namespace sfxpack
