#include "Shared/Cmd/CommandFrame.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Platform/SecretMemory.h"
#include "Shared/Bytes.h"

namespace frame {

namespace {

// Only the low seven bits of the bytes' sum make the check character, and
// those are the low bits of the sum taken modulo 256: so bytes are added as
// bytes, wrapping, in sixteen lanes at a time and four such sums side by side
// (no step waits for the one before), and the lanes are added up at the end.
#if defined(__SSE2__)
uint8_t ByteSumLow(std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
    for (; left >= 64; left -= 64, p += 64) {
        a = _mm_add_epi8(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
        b = _mm_add_epi8(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
        c = _mm_add_epi8(c, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)));
        d = _mm_add_epi8(d, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)));
    }
    for (; left >= 16; left -= 16, p += 16) a = _mm_add_epi8(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    const __m128i lanes = _mm_add_epi8(_mm_add_epi8(a, b), _mm_add_epi8(c, d));
    // Each lane's byte summed (psadbw against zero) into the two halves.
    uint64_t halves[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), _mm_sad_epu8(lanes, _mm_setzero_si128()));
    uint32_t sum = uint32_t(halves[0] + halves[1]);
    for (; left > 0; --left, ++p) sum += static_cast<unsigned char>(*p);
    return uint8_t(sum);
}
#else
uint8_t ByteSumLow(std::string_view bytes) {
    uint32_t sum = 0;
    for (unsigned char c : bytes) sum += c;
    return uint8_t(sum);
}
#endif

}  // namespace

uint8_t CheckChar(std::string_view bytesBefore) {
    const uint8_t check = uint8_t(ByteSumLow(bytesBefore) & 0x7F);
    return check < 0x20 ? uint8_t(check + 0x20) : check;
}

std::string Encode(std::string_view serialized) {
    if (serialized.empty() || serialized.size() > kMaxSerializedLength) return {};
    const uint32_t length = uint32_t(serialized.size() + 8);
    std::string out;
    out.reserve(length);
    strivel::ByteWriter w(std::move(out));
    w.U8(kStartByte).U24BE(length).U24BE(length).Bytes(serialized);
    w.U8(CheckChar(w.Str()));
    return w.Take();
}

std::string Encode(const CCmdBase& cmd) { return Encode(cmd.Serialize()); }

FrameCutter::FrameCutter(size_t maxFrameLength)
    : m_maxFrameLength(std::clamp(maxFrameLength, kMinFrameLength, kMaxFrameLength)) {}

void FrameCutter::Append(std::string_view bytes) {
    if (m_bWipe && m_buffer.size() + bytes.size() > m_buffer.capacity()) {
        // Growing would free the old storage with its bytes in it.
        std::string grown;
        grown.reserve(std::max(m_buffer.size() + bytes.size(), 2 * m_buffer.capacity()));
        grown.append(m_buffer);
        platform::WipeString(m_buffer);
        m_buffer.swap(grown);
    }
    m_buffer.append(bytes);
}

void FrameCutter::Clear() {
    if (m_bWipe) platform::WipeBytes(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    m_pos = 0;
}

void FrameCutter::Reset() {
    if (m_bWipe) platform::WipeString(m_buffer);
    Clear();
    m_buffer.shrink_to_fit();
}

CmdPtr FrameCutter::Next() {
    for (;;) {
        const size_t start = m_buffer.find(char(kStartByte), m_pos);
        if (start == std::string::npos) {
            // Nothing here can begin a frame: drop it now so garbage never accumulates.
            m_skippedGarbage += m_buffer.size() - m_pos;
            Clear();
            return nullptr;
        }
        m_skippedGarbage += start - m_pos;
        m_pos = start;

        const size_t available = m_buffer.size() - start;
        if (available < kHeaderLength + 1) return Wait();

        strivel::ByteReader header(std::string_view(m_buffer).substr(start + 1, 6));
        const uint32_t length = *header.U24BE();
        const uint32_t copy = *header.U24BE();
        // A length below 9 cannot hold a code byte, and one above the limit would
        // be awaited forever: either way this start byte begins no frame.
        if (length != copy || length < kMinFrameLength || length > m_maxFrameLength) {
            if (length == copy && length > m_maxFrameLength) {
                ++m_refusedLong;
                m_lastRefusedLength = length;
            }
            ++m_skippedStarts;
            ++m_pos;
            continue;
        }
        if (available < length) return Wait();

        // The check character is not verified: peers may rely on a frame with a wrong one being delivered.
        CmdPtr cmd = MakeCommand(std::string_view(m_buffer).substr(start + kHeaderLength, length - 8));
        m_pos += length;
        if (m_pos == m_buffer.size()) Clear();
        return cmd;
    }
}

CmdPtr FrameCutter::Wait() {
    // Only the waiting frame's bytes move, once per wait that consumed something: linear overall.
    if (m_pos > 0 && m_bWipe) {
        // The waiting bytes move to the front; what they leave behind is zeroed.
        const size_t waiting = m_buffer.size() - m_pos;
        std::memmove(m_buffer.data(), m_buffer.data() + m_pos, waiting);
        platform::WipeBytes(m_buffer.data() + waiting, m_buffer.size() - waiting);
        m_buffer.resize(waiting);
        m_pos = 0;
    } else if (m_pos > 0) {
        m_buffer.erase(0, m_pos);
        m_pos = 0;
    }
    return nullptr;
}

}  // namespace frame
