#pragma once

// The command frame: how a serialised command crosses a process boundary, on
// the local link as on TCP.
//
//   offset 0      start byte 0x01
//   offset 1      L, the whole frame's length, 3 bytes big-endian
//   offset 4      the same 3 bytes again
//   offset 7      the serialised command (L - 8 bytes: code byte, then payload)
//   offset L - 1  check character
//
// The check character is the sum of the L - 1 bytes before it, masked to 7
// bits, plus 0x20 when below 0x20.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Export.h"
#include "Shared/Cmd/CmdBase.h"

namespace frame {

inline constexpr uint8_t kStartByte = 0x01;
inline constexpr size_t kHeaderLength = 7;             // start byte and both length copies
inline constexpr size_t kMinFrameLength = 9;           // header, code byte, check character
inline constexpr size_t kMaxFrameLength = (1u << 24) - 1;  // the 3-byte length's limit
inline constexpr size_t kMaxSerializedLength = kMaxFrameLength - 8;
// The largest frame a client of the logic really sends: a reference curve of
// the longest capture (30,000 ms at the highest rate the 16-bit rate setting
// names, 65,535 samples/s: 1,966,050 two-byte points behind the 172-byte head
// with the longest part name, a frame of 3,932,280 bytes). The endpoints refuse any longer
// length at once instead of buffering up to the 16 MiB the length field allows.
inline constexpr size_t kLargestCommandFrame = 4u << 20;

STRIVEL_API uint8_t CheckChar(std::string_view bytesBefore);

// The whole frame around a serialised command. Returns an empty string when
// the command cannot be framed: it is empty (no code byte) or longer than
// kMaxSerializedLength.
STRIVEL_API std::string Encode(std::string_view serialized);
STRIVEL_API std::string Encode(const CCmdBase& cmd);

// Cuts received bytes into commands. Append a chunk, then call Next until it
// returns null; used that way the buffer never holds more than one maximal
// frame plus one chunk. Not thread-safe: one reader owns it.
class STRIVEL_API FrameCutter {
public:
    // maxFrameLength is clamped to kMinFrameLength..kMaxFrameLength.
    explicit FrameCutter(size_t maxFrameLength = kMaxFrameLength);

    void Append(std::string_view bytes);
    // The next complete command, or null when more bytes are needed.
    CmdPtr Next();
    // Drops everything buffered, so a new client never sees a previous one's bytes.
    void Reset();
    // For links that may carry a secret: every byte the buffer has done with
    // (cut into a command, skipped, or left behind where the buffer moved or
    // grew) is zeroed rather than left in memory.
    void WipeWhatIsDone(bool wipe) { m_bWipe = wipe; }

    // Bytes held; once Next has returned null, exactly the bytes waiting for more.
    size_t Buffered() const { return m_buffer.size(); }
    // Memory the buffer holds (at least Buffered); small again after Reset.
    size_t Reserved() const { return m_buffer.capacity(); }
    size_t MaxFrameLength() const { return m_maxFrameLength; }
    // Bytes discarded because no start byte led them (kept across Reset).
    uint64_t SkippedGarbageBytes() const { return m_skippedGarbage; }
    // Start bytes skipped because their length copies differed or L was out of range.
    uint64_t SkippedStartBytes() const { return m_skippedStarts; }
    // Of those, the start bytes whose agreeing length copies exceeded the
    // maximum (kept across Reset), and the last such length.
    uint64_t RefusedLongFrames() const { return m_refusedLong; }
    uint32_t LastRefusedLength() const { return m_lastRefusedLength; }

private:
    CmdPtr Wait();
    void Clear();

    std::string m_buffer;
    bool m_bWipe = false;
    size_t m_pos = 0;  // where the search continues; bytes before it are consumed
    size_t m_maxFrameLength;
    uint64_t m_skippedGarbage = 0;
    uint64_t m_skippedStarts = 0;
    uint64_t m_refusedLong = 0;
    uint32_t m_lastRefusedLength = 0;
};

}  // namespace frame
