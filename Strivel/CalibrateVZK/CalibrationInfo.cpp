/*
 * Turns the calibration record into the little-endian bytes of its file and back. Encoding appends
 * the version, the texts and the limit to one string; decoding walks the same order with a cursor
 * that refuses to pass the end, so a truncated file gives no record at all. The file functions
 * wrap the two: a failed read leaves the caller's record untouched, and a write goes through the
 * platform's atomic file write.
 */
#include "Strivel/CalibrateVZK/CalibrationInfo.h"

#include <QString>
#include <QStringDecoder>

#include <bit>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "Platform/AtomicFile.h"

namespace fs = std::filesystem;

namespace calibration {

namespace {

void PutU16(std::string& out, uint16_t v) {
    out += char(v & 0xFF);
    out += char(v >> 8);
}
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}

// The count is in UTF-16 units, not in characters or UTF-8 bytes. A text of 300 units becomes FF
// FE FF, then FF 2C 01, then 600 bytes of text.
void PutText(std::string& out, const std::string& utf8) {
    // A leading U+FEFF is the text's own, not a mark to drop.
    QStringDecoder fromUtf8(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    const std::u16string wide = QString(fromUtf8(QByteArrayView(utf8.data(), qsizetype(utf8.size())))).toStdU16String();
    out += "\xFF\xFE\xFF";
    const size_t n = wide.size();
    if (n < 0xFF) {
        out += char(n);
    } else if (n < 0xFFFE) {
        out += '\xFF';
        PutU16(out, uint16_t(n));
    } else {
        // The first FF fills the one-byte count and FF FF the 16-bit count, each saying that a
        // wider count follows.
        out += "\xFF\xFF\xFF";
        PutU32(out, uint32_t(n));
    }
    for (char16_t c : wide) PutU16(out, uint16_t(c));
}

// A forward-only cursor over bytes it does not own, so they must outlive it. A read that fails may
// already have moved the cursor past part of the value; callers must stop at the first false.
class Reader {
public:
    explicit Reader(std::string_view bytes) : m_bytes(bytes) {}
    bool U8(uint8_t& v) {
        if (m_at + 1 > m_bytes.size()) return false;
        v = uint8_t(m_bytes[m_at++]);
        return true;
    }
    bool U16(uint16_t& v) {
        uint8_t a, b;
        if (!U8(a) || !U8(b)) return false;
        v = uint16_t(a | (b << 8));
        return true;
    }
    bool U32(uint32_t& v) {
        uint16_t a, b;
        if (!U16(a) || !U16(b)) return false;
        v = uint32_t(a) | (uint32_t(b) << 16);
        return true;
    }
    bool F64(double& v) {
        uint32_t lo, hi;
        if (!U32(lo) || !U32(hi)) return false;
        v = std::bit_cast<double>(uint64_t(lo) | (uint64_t(hi) << 32));
        return true;
    }
    // A first byte below FF is the count of a narrow text. After FF, the 16-bit value 0xFFFE marks
    // a wide text and its count starts afresh; another value is the wider narrow count. So 05
    // announces 5 bytes, and FF FE FF 05 announces 5 units in 10 bytes.
    bool Text(std::string& out) {
        bool wide = false;
        uint32_t count = 0;
        uint8_t b;
        if (!U8(b)) return false;
        if (b == 0xFF) {
            uint16_t w;
            if (!U16(w)) return false;
            if (w == 0xFFFE) {
                wide = true;
                if (!U8(b)) return false;
                if (b < 0xFF) {
                    count = b;
                } else if (!U16(w)) {
                    return false;
                } else if (w < 0xFFFF) {
                    count = w;
                } else if (!U32(count)) {
                    return false;
                }
            } else if (w < 0xFFFF) {
                count = w;
            } else if (!U32(count)) {
                return false;
            }
        } else {
            count = b;
        }
        // A count is never taken past the bytes that are there.
        const size_t need = size_t(count) * (wide ? 2 : 1);
        // m_at never exceeds the size, so the subtraction cannot wrap. Checking before the
        // allocation below makes a huge damaged count fail here instead of reserving memory for
        // it.
        if (need > m_bytes.size() - m_at) return false;
        if (wide) {
            std::u16string text(count, u'\0');
            for (uint32_t i = 0; i < count; ++i) {
                uint16_t c = 0;
                // The result can be ignored, because the check above has already found all the
                // units present.
                U16(c);
                text[i] = char16_t(c);
            }
            // Taken as they are: a leading U+FEFF or U+FFFE is text here, not a byte-order mark.
            out = QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size())).toStdString();
        } else {
            out = QString::fromLatin1(m_bytes.data() + m_at, int(count)).toStdString();
            m_at += count;
        }
        return true;
    }

private:
    std::string_view m_bytes;
    size_t m_at = 0;
};

}  // namespace

std::string EncodeInfo(const stReportInfo& info) {
    std::string out;
    PutU32(out, kInfoVersion);
    // The texts carry no tags, so their order is the format. DecodeInfo must read them in this
    // same order.
    for (const std::string* t : {&info.company, &info.address, &info.monitorSerial, &info.deviceMake, &info.deviceModel,
                                 &info.deviceSerial, &info.deviceDateCode, &info.sensorPartNumber[0],
                                 &info.sensorPartNumber[1], &info.sensorSerialNumber[0], &info.sensorSerialNumber[1]})
        PutText(out, *t);
    const uint64_t bits = std::bit_cast<uint64_t>(info.limitPercent);
    PutU32(out, uint32_t(bits));
    PutU32(out, uint32_t(bits >> 32));
    return out;
}

// The chain stops at the first field that fails. A version 1 file skips the second press's fields,
// which stay empty; bytes after the limit are ignored.
std::optional<stReportInfo> DecodeInfo(std::string_view bytes) {
    Reader r(bytes);
    uint32_t version = 0;
    if (!r.U32(version) || version == 0 || version > kInfoVersion) return std::nullopt;
    stReportInfo info;
    const bool two = version >= 2;
    std::string skip;
    bool ok = r.Text(info.company) && r.Text(info.address) && r.Text(info.monitorSerial) && r.Text(info.deviceMake) &&
              r.Text(info.deviceModel) && r.Text(info.deviceSerial) && r.Text(info.deviceDateCode) &&
              r.Text(info.sensorPartNumber[0]) && (!two || r.Text(info.sensorPartNumber[1])) &&
              r.Text(info.sensorSerialNumber[0]) && (!two || r.Text(info.sensorSerialNumber[1])) &&
              r.F64(info.limitPercent);
    if (!ok) return std::nullopt;
    return info;
}

fs::path InfoFilePath(const fs::path& programFolder) { return programFolder / "Data" / "CalibrationInfo.dat"; }

bool ReadInfoFile(const fs::path& path, stReportInfo& info) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // The file is a few hundred bytes; anything past 1 MB is not one.
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    if (bytes.size() > (1u << 20)) return false;
    const auto decoded = DecodeInfo(bytes);
    if (!decoded) return false;
    // Neither value is in the file, so the decoded record holds only their defaults. They are
    // saved here and put back after the assignment.
    const uint8_t press = info.press;
    const std::string spare = info.spare;
    info = *decoded;
    info.press = press;
    info.spare = spare;
    return true;
}

bool WriteInfoFile(const fs::path& path, const stReportInfo& info) {
    // An error in making the folder is not looked at; the result of the write alone decides what
    // the caller gets.
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    return platform::WriteFileAtomic(path, EncodeInfo(info));
}

}  // namespace calibration
