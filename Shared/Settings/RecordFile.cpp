/*
 * Puts a length in front of records, writes and reads them as files, and picks the stored copy to
 * load. FindStoredRecord builds the possible paths, looks at existence and file times first, and
 * reads contents only for the copies its choice depends on. Each read ends in ReadRecordFile, so a
 * file with a wrong length drops out of the choice just like an unreadable one.
 */
#include "Shared/Settings/RecordFile.h"

#include <chrono>
#include <thread>

#include "Shared/Bytes.h"
#include "Shared/Settings/StoredFiles.h"

namespace strivel {

namespace {

// The largest record file the 4-byte length can describe.
constexpr uint64_t kLargestRecordFile = uint64_t(UINT32_MAX) + kRecordLengthSize;
constexpr auto kWriteRetryWait = std::chrono::milliseconds(100);

struct Candidate {
    StoredCopy copy;
    std::filesystem::path path;
    bool exists = false;
    std::filesystem::file_time_type modified{};
};

Candidate Look(StoredCopy copy, const std::filesystem::path& path) {
    Candidate c{copy, path};
    // With an error code these calls do not throw; a failed existence check counts as an absent
    // file.
    std::error_code error;
    c.exists = std::filesystem::exists(path, error);
    if (c.exists) {
        c.modified = std::filesystem::last_write_time(path, error);
        // A file whose time cannot be read counts as the oldest possible, so it stays a candidate
        // but loses to a dated copy wherever times decide.
        if (error) c.modified = std::filesystem::file_time_type::min();
    }
    return c;
}

StoredRecord Take(const Candidate& c, std::string file) {
    return StoredRecord{c.copy, c.path, std::move(file)};
}

// A valid copy, read.
std::optional<StoredRecord> ReadValid(const Candidate& c) {
    std::string file;
    if (!ReadRecordFile(c.path, file)) return std::nullopt;
    return Take(c, std::move(file));
}

bool Decode(const CurveCounterSum& counterSum, const StoredRecord& copy, int64_t& sum) {
    const std::optional<int64_t> decoded = counterSum(copy.Record());
    if (decoded) sum = *decoded;
    return decoded.has_value();
}

// Of two run curves, the one with the larger counter sum, when both count 3 or
// more; else the newer. Nothing when neither decodes to a curve.
std::optional<StoredRecord> ChooseRunCurve(const Candidate& a, const Candidate& b,
                                           const CurveCounterSum& counterSum) {
    auto ra = ReadValid(a), rb = ReadValid(b);
    int64_t sumA = 0, sumB = 0;
    const bool curveA = ra && Decode(counterSum, *ra, sumA);
    const bool curveB = rb && Decode(counterSum, *rb, sumB);
    // Two files that hold no curve yield nothing, and the caller goes on to the defaults. A single
    // curve wins below, whatever its sum or age.
    if (!curveA && !curveB) return std::nullopt;
    if (!curveB) return ra;
    if (!curveA) return rb;
    // Sums 40 and 7 take a even if b is newer; 40 and 2 are left to the file times. Equal sums
    // give b, but equal times give a.
    if (sumA >= 3 && sumB >= 3) return sumA > sumB ? ra : rb;
    return b.modified > a.modified ? rb : ra;
}

std::optional<StoredRecord> ChooseNewer(const Candidate& a, const Candidate& b) {
    const bool bNewer = b.modified > a.modified;
    // The older copy is read only when the newer one is not valid.
    if (auto first = ReadValid(bNewer ? b : a)) return first;
    return ReadValid(bNewer ? a : b);
}

uint8_t SuffixNumber(std::string_view suffix) {
    unsigned n = 0;
    for (char c : suffix) {
        if (c < '0' || c > '9') break;
        // Cutting to a byte at each digit gives the same result as cutting at the end, and n
        // cannot overflow: "259" becomes 3. No leading digit gives 0.
        n = (n * 10 + unsigned(c - '0')) & 0xFF;
    }
    return uint8_t(n);
}

}  // namespace

std::string FrameRecord(std::string_view record) {
    ByteWriter out;
    // The length is cast to 32 bits, so larger records must be refused beforehand, as both writers
    // below do.
    out.U32BE(uint32_t(record.size())).Bytes(record);
    return out.Take();
}

bool IsValidRecordFile(std::string_view file) {
    ByteReader in(file);
    const auto length = in.U32BE();
    // Added in 64 bits, since a length near the 32-bit maximum would otherwise wrap round to a
    // small size.
    return length && uint64_t(*length) + kRecordLengthSize == file.size();
}

std::string_view RecordOf(std::string_view file) {
    if (!IsValidRecordFile(file)) return {};
    return file.substr(kRecordLengthSize);
}

bool ReadRecordFile(const std::filesystem::path& path, std::string& out) {
    if (!platform::ReadWholeFile(path, out, kLargestRecordFile)) return false;
    return IsValidRecordFile(out);
}

bool WriteRecordFile(const std::filesystem::path& path, std::string_view record, int attempts,
                     std::error_code* error) {
    if (record.size() > UINT32_MAX) {
        if (error) *error = std::make_error_code(std::errc::file_too_large);
        return false;
    }
    const std::string file = FrameRecord(record);
    // The first try is made even when attempts is 0 or less. No wait follows the last failure: 5
    // attempts pause 4 times, 400 ms in all.
    for (int attempt = 1;; ++attempt) {
        if (platform::WriteFileAtomic(path, file, error)) return true;
        if (attempt >= attempts) return false;
        std::this_thread::sleep_for(kWriteRetryWait);
    }
}

bool AppendRecordToFile(platform::AppendFile& file, std::string_view record, std::error_code* error) {
    if (record.size() > UINT32_MAX) {
        if (error) *error = std::make_error_code(std::errc::file_too_large);
        return false;
    }
    // One write, so a reader never meets a length without its record behind it.
    return file.Append(FrameRecord(record), error);
}

StoredRecordNames NamesOfStoredRecord(const std::filesystem::path& curSettings,
                                      const std::filesystem::path& defaultSettings, std::string_view base,
                                      std::string_view suffix) {
    const std::string b(base), s(suffix);
    return {curSettings / (b + "a" + s), curSettings / (b + "b" + s), curSettings / (b + s),
            defaultSettings / (b + s)};
}

StoredRecord FindStoredRecord(const std::filesystem::path& curSettings,
                              const std::filesystem::path& defaultSettings, std::string_view base,
                              std::string_view suffix, const CurveCounterSum& counterSum) {
    const StoredRecordNames names = NamesOfStoredRecord(curSettings, defaultSettings, base, suffix);
    const Candidate a = Look(StoredCopy::LetterA, names.letterA);
    const Candidate b = Look(StoredCopy::LetterB, names.letterB);

    std::optional<StoredRecord> found;
    // Existence picks the branch, not validity: a torn lettered copy still keeps the plain name
    // from being tried, and the search moves on to the defaults.
    if (a.exists && b.exists)
        found = base == kCurveRunPrefix && counterSum ? ChooseRunCurve(a, b, counterSum) : ChooseNewer(a, b);
    else if (a.exists || b.exists)
        found = ReadValid(a.exists ? a : b);
    else
        found = ReadValid(Look(StoredCopy::Plain, names.plain));

    if (!found) found = ReadValid(Look(StoredCopy::Defaults, names.defaults));
    return found ? std::move(*found) : StoredRecord{};
}

bool RecordMatchesSuffix(std::string_view record, std::string_view suffix) {
    // A record of its type code alone names no channel.
    if (record.size() < 2) return false;
    // Compared as int, so a second byte of 0 gives -1 and matches no suffix; a second byte of 5
    // matches "4".
    return int(uint8_t(record[1])) - 1 == int(SuffixNumber(suffix));
}

}  // namespace strivel
