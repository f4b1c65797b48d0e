// Packer: ZIP archives on libzip. An archive is built under a temporary name
// beside its final one and renamed into place only when it is complete, so a
// stop or a full disk never leaves a torn archive under the real name.

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "Platform/AtomicFile.h"
#include "Platform/Export.h"
#include "Platform/FileCommit.h"
#include "Platform/Trace.h"
#include "Shared/Contracts/CompressionLibrary.h"

namespace {

namespace fs = std::filesystem;

// The end record of an archive without entries; libzip writes no file for one.
constexpr char kEmptyArchive[22] = {'P', 'K', 5, 6};

void Trace(const std::string& text) { platform::DebugTrace("Packer: " + text); }

// Both separators count on every platform, so an entry name made with backslashes is judged by the
// same rule as one made with slashes.
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A name that lands in the target folder itself and nowhere else.
bool IsSingleFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // Reading the bytes as unsigned keeps UTF-8 bytes of 0x80 and above from turning negative
    // where char is signed, which would make them fail the control character test.
    for (unsigned char c : name)
        if (IsSeparator(char(c)) || c < 0x20 || c == 0x7F) return false;
    return true;
}

// Entries of packed folders keep their sub-folders but never climb out of them.
bool IsRelativeEntryName(std::string_view name) {
    if (name.empty()) return false;
    size_t start = 0;
    // The bound is <= so that a trailing slash yields one more, empty part: "a/" comes round with
    // start 2 at size 2 and is refused. A leading slash gives an empty first part, which refuses
    // absolute names too.
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        for (unsigned char c : part)
            if (c == '\\' || c < 0x20 || c == 0x7F) return false;
        start = end + 1;
    }
    return true;
}

std::string EntryNameOf(const std::string& path, int32_t rootLength) {
    // Without a root the entry gets the bare file name: "logs/a.sav" becomes "a.sav".
    if (rootLength <= 0) {
        size_t cut = path.find_last_of("/\\");
        return cut == std::string::npos ? path : path.substr(cut + 1);
    }
    // The empty name makes IsRelativeEntryName refuse the file, where substr would throw for a
    // position past the end.
    if (size_t(rootLength) > path.size()) return {};
    std::string name = path.substr(size_t(rootLength));
    // The root may be counted with or without its trailing separator: "/p/Data/x" gives "Data/x"
    // for a rootLength of 2 as well as 3.
    size_t lead = 0;
    while (lead < name.size() && IsSeparator(name[lead])) ++lead;
    name.erase(0, lead);
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}

// A name of this process's own beside the archive; the leading dot keeps it out of "*.sez" listings,
// and its pid lets the logic clear it at start when this process is gone.
fs::path TemporaryNameFor(const fs::path& archive) { return platform::TemporaryPath(archive, ".part"); }

// An object builds one archive at a time: CreateArchive opens it, AddFile registers files and
// CloseArchive writes it out, all through m_zip. ExtractArchive and ListArchive open handles of
// their own and leave an archive under construction alone.
class CPackerLibrary final : public CCompressionLibrary {
public:
    ~CPackerLibrary() override { Discard(); }

    bool CreateArchive(std::string archivePath, int32_t) override {
        // An archive still open from an earlier call is given up here, together with its temporary
        // file.
        Discard();
        if (archivePath.empty()) return false;
        m_final = archivePath;
        m_temp = TemporaryNameFor(m_final);
        // The temporary file is made now, so that a folder that cannot take the archive fails here.
        std::error_code ec;
        if (!platform::WriteFileAtomic(m_temp, {}, &ec)) {
            Trace("cannot create " + m_temp.string() + ": " + ec.message());
            return false;
        }
        int error = 0;
        // ZIP_TRUNCATE makes libzip start an empty archive whatever the file just made holds.
        m_zip = zip_open(m_temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!m_zip) {
            Trace("cannot open " + m_temp.string() + " as an archive (libzip error " + std::to_string(error) + ")");
            RemoveTemporary();
            return false;
        }
        m_entries = 0;
        return true;
    }

    bool AddFile(std::string filePath, int32_t rootLength) override {
        if (!m_zip) return false;
        const std::string name = EntryNameOf(filePath, rootLength);
        if (!IsRelativeEntryName(name)) {
            Trace("refused entry name for " + filePath);
            return false;
        }
        std::error_code ec;
        // libzip reads the data only in zip_close, where an unreadable file would fail the whole
        // archive. Testing here refuses just this one, but the file must stay in place until
        // CloseArchive. The test for a regular file is needed because a folder may open as a
        // stream.
        if (!fs::is_regular_file(filePath, ec) || !std::ifstream(filePath, std::ios::binary).good()) {
            Trace("cannot read " + filePath);
            return false;
        }
        zip_source_t* source = zip_source_file(m_zip, filePath.c_str(), 0, -1);
        if (!source) {
            Trace("cannot add " + filePath + ": " + zip_strerror(m_zip));
            return false;
        }
        // A later file under the same name replaces the earlier entry. After success the archive
        // owns the source, so it is freed only when the call fails.
        if (zip_file_add(m_zip, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
            Trace("cannot add " + filePath + ": " + zip_strerror(m_zip));
            zip_source_free(source);
            return false;
        }
        ++m_entries;
        return true;
    }

    bool CloseArchive() override {
        if (!m_zip) return false;
        // A failed zip_close leaves the handle valid, so its error text can still be read and
        // Discard must release it. A successful one frees the handle, hence the plain reset of
        // m_zip below.
        if (zip_close(m_zip) != 0) {
            Trace("cannot write " + m_final.string() + ": " + zip_strerror(m_zip));
            Discard();
            return false;
        }
        m_zip = nullptr;
        std::error_code ec;
        // CommitFile has to succeed before ReplaceFile touches the real name; if it fails, &&
        // skips the replacement and an older archive stays as it was.
        bool done = m_entries == 0
                        ? platform::WriteFileAtomic(m_final, std::string_view(kEmptyArchive, sizeof kEmptyArchive), &ec)
                        : platform::CommitFile(m_temp, &ec) && platform::ReplaceFile(m_temp, m_final, &ec);
        if (!done) Trace("cannot complete " + m_final.string() + ": " + ec.message());
        RemoveTemporary();
        return done;
    }

    bool ExtractArchive(std::string archivePath, std::string targetFolder) override {
        int error = 0;
        zip_t* zip = zip_open(archivePath.c_str(), ZIP_RDONLY, &error);
        if (!zip) {
            Trace("cannot open " + archivePath + " (libzip error " + std::to_string(error) + ")");
            return false;
        }
        std::unique_ptr<zip_t, decltype(&zip_discard)> owner(zip, zip_discard);
        const zip_int64_t count = zip_get_num_entries(zip, 0);
        // All names are checked before the folder is made or a file written, so one refused entry
        // means that nothing is unpacked.
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name = zip_get_name(zip, zip_uint64_t(i), 0);
            if (!name || !IsSingleFileName(name)) {
                Trace("refused " + archivePath + ": entry '" + std::string(name ? name : "") + "' is no plain file name");
                return false;
            }
        }
        std::error_code ec;
        const fs::path target(targetFolder);
        fs::create_directories(target, ec);
        for (zip_int64_t i = 0; i < count; ++i) {
            const std::string name = zip_get_name(zip, zip_uint64_t(i), 0);
            std::string bytes;
            // The first failure ends the unpacking; files written before it stay in the target
            // folder.
            if (!ReadEntry(zip, zip_uint64_t(i), bytes) || !platform::WriteFileAtomic(target / name, bytes, &ec)) {
                Trace("cannot unpack " + name + " of " + archivePath);
                return false;
            }
        }
        return true;
    }

    bool ListArchive(std::string archivePath, std::vector<std::string>* names) override {
        if (!names) return false;
        names->clear();
        int error = 0;
        // ZIP_CHECKCONS adds libzip's stricter consistency checks to the opening, which
        // ExtractArchive does without.
        zip_t* zip = zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (!zip) {
            Trace("cannot list " + archivePath + " (libzip error " + std::to_string(error) + ")");
            return false;
        }
        std::unique_ptr<zip_t, decltype(&zip_discard)> owner(zip, zip_discard);
        const zip_int64_t count = zip_get_num_entries(zip, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* name = zip_get_name(zip, zip_uint64_t(i), 0);
            if (!name) return false;
            names->push_back(name);
        }
        return true;
    }

private:
    // Reads an entry piece by piece and accepts it only if its length equals the size the archive
    // announces, so a short or overlong entry is an error.
    static bool ReadEntry(zip_t* zip, zip_uint64_t index, std::string& out) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(zip, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return false;
        zip_file_t* file = zip_fopen_index(zip, index, 0);
        if (!file) return false;
        out.clear();
        char piece[65536];
        bool ok = true;
        while (ok) {
            zip_int64_t n = zip_fread(file, piece, sizeof piece);
            if (n < 0) ok = false;
            if (n <= 0) break;
            out.append(piece, size_t(n));
            // Stopping here limits the memory used to the announced size plus one piece.
            if (out.size() > stat.size) ok = false;  // more than the entry announces
        }
        zip_fclose(file);
        return ok && out.size() == stat.size;
    }

    void RemoveTemporary() {
        // The error_code overload does not throw when the file is already gone or cannot be
        // removed, which matters because the destructor comes through here.
        std::error_code ec;
        if (!m_temp.empty()) fs::remove(m_temp, ec);
        m_temp.clear();
    }

    void Discard() {
        // zip_discard frees the handle without writing the archive.
        if (m_zip) zip_discard(m_zip);
        m_zip = nullptr;
        RemoveTemporary();
    }

    zip_t* m_zip = nullptr;
    fs::path m_final;
    // Empty when there is no temporary file to remove.
    fs::path m_temp;
    // Successful AddFile calls, not distinct names; CloseArchive only asks whether it is zero.
    int m_entries = 0;
};

}  // namespace

// The caller owns the object and deletes it through the base class.
STRIVEL_EXPORT CCompressionLibrary* GetCompressionLibrary() { return new CPackerLibrary(); }
