/*
 * Reads an archive from the tail of a file and inflates its rows under a target folder.
 * ReadDirectory walks backwards from the trailer and publishes the rows only once all of them have
 * passed the name, folder and range checks, so a failed read leaves no entries. Extract runs it on
 * the path set at construction, reopens that file and passes each row to ExtractFile, which
 * streams it through zlib in small blocks. Members carry the callback from Extract to ExtractFile,
 * which also takes its row from the directory read before it.
 */
#include "StrivelSoftware/SV900Update/SelfExtractor.h"

#include <zlib.h>

#include <cstring>
#include <memory>

#include "Platform/Processes.h"

namespace {

constexpr size_t kBufferSize = 4096;
// Four bytes of count, four of version and ten of magic make 18.
constexpr size_t kTrailerSize = 18;

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

uint32_t ReadLE32(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Reads `size` bytes ending `distance` bytes before the end of a file of `fileSize`.
bool ReadBack(std::FILE* f, uint64_t fileSize, uint64_t distance, size_t size, void* out) {
    // `distance` runs from the end of the file back to the first byte wanted, so `size` must fit
    // within it. For a 100-byte file, distance 18 and size 18 read bytes 82 to 99. The first test
    // keeps the subtraction below from wrapping.
    if (distance > fileSize || size > distance) return false;
    if (std::fseek(f, long(fileSize - distance), SEEK_SET) != 0) return false;
    return std::fread(out, 1, size, f) == size;
}

bool IsSafeComponent(const std::string& part) {
    if (part.empty() || part == "." || part == "..") return false;
    // The unsigned type matters: bytes from 0x80 up pass, so UTF-8 names are accepted, where a
    // signed char would make them negative and fail the 0x20 test.
    for (unsigned char c : part)
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    return true;
}

}  // namespace

bool IsArchiveFileName(const std::string& name) { return IsSafeComponent(name); }

bool ArchiveFolderPath(const std::string& folder, std::filesystem::path* out) {
    *out = std::filesystem::path();
    // The top folder comes first, because the next line refuses a leading backslash.
    if (folder == "\\") return true;
    if (folder.empty() || folder.back() != '\\' || folder.front() == '\\') return false;
    size_t start = 0;
    while (start < folder.size()) {
        // The text is known to end with a backslash, so a separator is found on each pass.
        // "SVSoftware\Data\" has 16 characters: start goes 0, 11, 16 and the loop ends after two
        // parts.
        const size_t end = folder.find('\\', start);
        const std::string part = folder.substr(start, end - start);
        if (!IsSafeComponent(part)) return false;
        *out /= part;
        start = end + 1;
    }
    return true;
}

CSelfExtractor::CSelfExtractor() : m_path(platform::ExecutablePath()) {}
CSelfExtractor::CSelfExtractor(std::filesystem::path path) : m_path(std::move(path)) {}
CSelfExtractor::~CSelfExtractor() = default;

uint32_t CSelfExtractor::Percent(uint32_t inflatedInput, uint32_t compressed) {
    if (compressed == 0) return 100;
    // The input done does not exceed the compressed size here, so the product is at most
    // 1,000,000,000 and fits 32 bits. Larger rows divide first to avoid overflow.
    if (compressed <= 10000000u) return inflatedInput * 100u / compressed;
    return inflatedInput / (compressed / 100u);
}

int CSelfExtractor::ReadDirectory(const std::filesystem::path& path) {
    m_entries.clear();
    m_nDirectoryLength = 0;
    File f(std::fopen(path.c_str(), "rb"));
    if (!f) return EXTRACT_CANNOT_OPEN;
    if (std::fseek(f.get(), 0, SEEK_END) != 0) return EXTRACT_NOT_ARCHIVE;
    const long end = std::ftell(f.get());
    if (end < 0) return EXTRACT_NOT_ARCHIVE;
    const uint64_t size = uint64_t(end);

    unsigned char trailer[kTrailerSize];
    if (!ReadBack(f.get(), size, kTrailerSize, kTrailerSize, trailer)) return EXTRACT_NOT_ARCHIVE;
    if (std::memcmp(trailer + 8, kArchiveMagic, 10) != 0) return EXTRACT_NOT_ARCHIVE;
    const bool withModes = std::memcmp(trailer + 4, kArchiveVersionWithModes, 4) == 0;
    if (!withModes && std::memcmp(trailer + 4, kArchiveVersion, 4) != 0) return EXTRACT_NOT_ARCHIVE;
    const uint32_t count = ReadLE32(trailer);
    if (count == 0) return EXTRACT_EMPTY;
    if (count > kMaxArchiveEntries) return EXTRACT_NOT_ARCHIVE;

    std::vector<stArchiveEntry> rows(count);
    uint64_t distance = kTrailerSize;
    // `distance` marks how far back the directory has been consumed. Each reader takes the bytes
    // just before that point and moves it only on success.
    auto readU32 = [&](uint32_t* value) {
        unsigned char b[4];
        if (!ReadBack(f.get(), size, distance + 4, 4, b)) return false;
        distance += 4;
        *value = ReadLE32(b);
        return true;
    };
    auto readText = [&](uint32_t length, std::string* text) {
        // The limit is tested before the string grows, so a corrupt length cannot ask for
        // gigabytes.
        if (length > kMaxArchiveText) return false;
        text->assign(length, '\0');
        if (length && !ReadBack(f.get(), size, distance + length, length, text->data())) return false;
        distance += length;
        return true;
    };
    // The last row is met first, so filling from the highest index restores file order. Within a
    // row the fields also come in reverse, starting with the folder's length.
    for (size_t i = count; i-- > 0;) {
        stArchiveEntry& row = rows[i];
        uint32_t folderLength = 0, nameLength = 0;
        if (!readU32(&folderLength) || !readText(folderLength, &row.folder)) return EXTRACT_NOT_ARCHIVE;
        if (!readU32(&nameLength) || !readText(nameLength, &row.name)) return EXTRACT_NOT_ARCHIVE;
        if (!readU32(&row.compressedSize) || !readU32(&row.inflatedSize) || !readU32(&row.dataOffset))
            return EXTRACT_NOT_ARCHIVE;
        if (withModes && !readU32(&row.mode)) return EXTRACT_NOT_ARCHIVE;
        row.mode &= 0777;
    }
    // Every stream lies in the data area, before the directory.
    const uint64_t directoryStart = size - distance;
    for (const auto& row : rows) {
        std::filesystem::path folder;
        if (!IsArchiveFileName(row.name) || !ArchiveFolderPath(row.folder, &folder)) return EXTRACT_NOT_ARCHIVE;
        // The sum is made in 64 bits. In 32 bits, offset 0xFFFFFFF0 plus size 100 would wrap to 84
        // and pass.
        if (uint64_t(row.dataOffset) + row.compressedSize > directoryStart) return EXTRACT_NOT_ARCHIVE;
    }
    m_entries = std::move(rows);
    // The length includes the trailer. With the limits above it is at most 256 * 2024 + 18 =
    // 518,162, so the cast loses nothing.
    m_nDirectoryLength = uint32_t(distance);
    return EXTRACT_OK;
}

int CSelfExtractor::Extract(const std::filesystem::path& target, ExtractCallback callback, void* user) {
    if (target.empty()) return EXTRACT_CANNOT_OPEN;
    const int read = ReadDirectory(m_path);
    if (read != EXTRACT_OK) return read;
    File f(std::fopen(m_path.c_str(), "rb"));
    if (!f) return EXTRACT_CANNOT_REOPEN;
    m_callback = callback;
    m_user = user;
    bool failed = false;
    // A failed row is only remembered and the remaining rows are still tried. Its start is
    // reported but no done event follows.
    for (size_t i = m_entries.size(); i-- > 0;) {
        if (callback) callback(EXTRACT_CB_FILE_START, &m_entries[i], user);
        if (ExtractFile(f.get(), i, target) == EXTRACT_OK) {
            if (callback) callback(EXTRACT_CB_FILE_DONE, &m_entries[i], user);
        } else {
            failed = true;
        }
    }
    m_callback = nullptr;
    return failed ? EXTRACT_SOME_FAILED : EXTRACT_OK;
}

int CSelfExtractor::ExtractFile(std::FILE* archive, size_t index, const std::filesystem::path& target) {
    if (index >= m_entries.size()) return EXTRACT_SOME_FAILED;
    const stArchiveEntry& row = m_entries[index];
    std::filesystem::path folder;
    if (!ArchiveFolderPath(row.folder, &folder) || !IsArchiveFileName(row.name)) return EXTRACT_SOME_FAILED;
    const std::filesystem::path folderPath = target / folder;
    std::error_code ec;
    // The error is not tested here, since a folder that could not be made shows up as a failed
    // fopen below.
    std::filesystem::create_directories(folderPath, ec);
    const std::filesystem::path outPath = folderPath / row.name;
    File out(std::fopen(outPath.c_str(), "wb"));
    if (!out) return EXTRACT_SOME_FAILED;
    if (std::fseek(archive, long(row.dataOffset), SEEK_SET) != 0) return EXTRACT_SOME_FAILED;

    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return EXTRACT_SOME_FAILED;
    unsigned char in[kBufferSize], buffer[kBufferSize];
    uint32_t left = row.compressedSize;
    int rc = Z_OK;
    bool writeFailed = false;
    while (rc == Z_OK) {
        if (zs.avail_in == 0) {
            if (left == 0) break;  // the row's bytes are used up before the stream ended
            const size_t want = left < kBufferSize ? left : kBufferSize;
            const size_t got = std::fread(in, 1, want, archive);
            if (got == 0) break;
            left -= uint32_t(got);
            zs.next_in = in;
            zs.avail_in = uInt(got);
        }
        zs.next_out = buffer;
        zs.avail_out = kBufferSize;
        rc = inflate(&zs, Z_NO_FLUSH);
        const size_t produced = kBufferSize - zs.avail_out;
        if (produced && std::fwrite(buffer, 1, produced, out.get()) != produced) writeFailed = true;
        // zlib reports Z_BUF_ERROR when it can make no progress. With the input drained that only
        // means the next block is due, so the loop goes on to refill or to stop at the end of the
        // row.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0) rc = Z_OK;  // more input needed
        if (m_callback) {
            // Bytes read so far less those zlib has not yet taken. For a 10,000-byte row, after
            // the first full block is consumed, 10,000 - 5,904 - 0 = 4,096, which gives 40.
            const uint32_t percent = Percent(row.compressedSize - left - zs.avail_in, row.compressedSize);
            m_callback(EXTRACT_CB_PROGRESS, &percent, m_user);
        }
    }
    const bool complete = rc == Z_STREAM_END && zs.total_out == row.inflatedSize;
    inflateEnd(&zs);
    // Buffered bytes may reach the disk only at the close, so its result counts as part of the
    // write. Releasing the pointer first prevents a second close.
    const bool closed = std::fclose(out.release()) == 0;
    // A result left by create_directories would otherwise be taken for a failed permission change
    // below.
    ec.clear();
    if (complete && !writeFailed && closed && row.mode != 0)
        std::filesystem::permissions(outPath, std::filesystem::perms(row.mode), ec);
    if (!complete || writeFailed || !closed || ec) {
        std::filesystem::remove(outPath, ec);
        return EXTRACT_SOME_FAILED;
    }
    return EXTRACT_OK;
}
