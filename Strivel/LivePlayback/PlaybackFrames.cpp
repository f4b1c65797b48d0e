/*
 * Builds the box's frames byte by byte and cuts received bytes back into frames. Both directions
 * share one checksum: builders leave the length open and let Finish fill it in and close the
 * frame, while the cutter recomputes the check byte over the same span. A data frame is refilled
 * after each Complete, and the cutter carries an unfinished tail from one Feed to the next.
 */
#include "Strivel/LivePlayback/PlaybackFrames.h"

#include "Platform/Trace.h"
#include "Shared/Bytes.h"
#include "Shared/Cmd/CmdBase.h"
#include "Shared/Cmd/CommandFrame.h"
#include "Shared/Cmd/Vocabulary.h"

namespace {

constexpr size_t kConfigBlock = 25;
// The smallest length that still holds start, letter, byte, length, check and end.
constexpr uint16_t kMinDaqFrame = 7;

// Needs the five leading bytes in place and the payload complete. The 2 counts the check byte and
// the end byte still to come: 127 bytes give length 129, stored as 0x81 0x00. The length goes in
// before the checksum is taken because the sum covers it.
void Finish(std::string& frame) {
    const uint16_t length = uint16_t(frame.size() + 2);
    frame[3] = char(length & 0xFF);
    frame[4] = char(length >> 8);
    frame.push_back(char(DaqFrameChecksum(frame)));
    frame.push_back(char(kDaqEnd));
}

}  // namespace

// The result lies between 0x20 and 0x7F, so a check byte cannot look like a start or end byte. A
// sum of 0x185 masks to 0x05 and becomes 0x25.
uint8_t DaqFrameChecksum(std::string_view bytes) {
    unsigned sum = 0;
    for (unsigned char b : bytes) sum += b;
    uint8_t check = uint8_t(sum & 0x7F);
    if (check < 0x20) check = uint8_t(check + 0x20);
    return check;
}

std::string BuildConfigReply(uint16_t rate) {
    strivel::ByteWriter out;
    out.U8(kDaqStart).U8(kDaqConfig).U8(1).U16LE(0);
    out.U8(0).U8(1).U16LE(0).U16LE(0).U16LE(rate).U8(kAdcEnableBits);
    // The nine payload bytes written above are padded to the 25-byte block; with 5 bytes in front
    // and 2 behind, the frame is 32 bytes long.
    out.Zeros(kConfigBlock - 9);
    std::string frame = out.Take();
    Finish(frame);
    return frame;
}

void DataFrame::Reset() {
    m_strFrame.assign(7, '\0');
    m_strFrame[0] = char(kDaqStart);
    m_strFrame[1] = char(kDaqData);
    m_strFrame[2] = 0;  // sequence counter: not checked by the driver
    m_strFrame[3] = char(kFullDataFrame & 0xFF);
    m_strFrame[4] = char(kFullDataFrame >> 8);
    m_strFrame[5] = char(kAdcSensorByte);
    m_strFrame[6] = 0;
    m_strFrame.reserve(kFullDataFrame);
}

// Appends four bytes, low byte first, so -2 goes out as 0xFE 0xFF. It does not check for a full
// frame; the caller tests Full and calls Complete.
void DataFrame::AddPair(int16_t first, int16_t second) {
    for (int16_t v : {first, second}) {
        m_strFrame.push_back(char(uint16_t(v) & 0xFF));
        m_strFrame.push_back(char(uint16_t(v) >> 8));
    }
}

std::string DataFrame::Complete() {
    // Reset clears the input byte, so it is saved here and put back: the next frame keeps the same
    // inputs until SetInputs changes them.
    const char inputs = m_strFrame[6];
    std::string frame = std::move(m_strFrame);
    Finish(frame);
    Reset();
    m_strFrame[6] = inputs;
    return frame;
}

std::string IpcCarrier(std::string_view boxFrame) {
    const CCmdBase cmd(CMD_MODE, std::string(boxFrame));
    return frame::Encode(cmd);
}

// `scan` is where the next search starts and `consumed` how much of the front can go. A part frame
// stops the loop with `consumed` at its start byte, so the rest can be joined to it by a later
// chunk.
int ReceiveCutter::Feed(std::string_view bytes) {
    m_strBuffer.append(bytes);
    int configs = 0;
    size_t scan = 0, consumed = 0;
    bool found = false;
    for (;;) {
        const size_t s = m_strBuffer.find(char(kDaqStart), scan);
        if (s == std::string::npos) break;
        found = true;
        consumed = s;
        if (m_strBuffer.size() <= s + 7) break;
        const uint16_t length = uint16_t(uint8_t(m_strBuffer[s + 3]) | uint8_t(m_strBuffer[s + 4]) << 8);
        if (length < kMinDaqFrame) {
            scan = s + 1;
            continue;
        }
        if (m_strBuffer.size() - s < length) break;
        if (uint8_t(m_strBuffer[s + length - 1]) != kDaqEnd) {
            platform::DebugTrace("\nMissing end char in message");
            // Only the start byte is passed over, not the stated length: a 0x02 inside other data
            // gives a meaningless length, and a real frame may begin within it.
            scan = s + 1;
            continue;
        }
        if (uint8_t(m_strBuffer[s + length - 2]) != DaqFrameChecksum(std::string_view(m_strBuffer).substr(s, length - 2))) {
            platform::DebugTrace("\nChecksum is bad in message");
            // Here the end byte stood where the length said, so the whole frame is dropped.
            // Erasing shifts the buffer, which is why all the offsets start again from zero.
            m_strBuffer.erase(0, s + length);
            scan = 0;
            consumed = 0;
            found = false;
            continue;
        }
        if (uint8_t(m_strBuffer[s + 1]) == kDaqConfig) ++configs;
        scan = s + length;
        consumed = s + length;
    }
    // Without any start byte in the buffer nothing can become a frame, and the whole of it is
    // discarded.
    if (consumed > 0) m_strBuffer.erase(0, std::min(consumed, m_strBuffer.size()));
    else if (!found) m_strBuffer.clear();
    return configs;
}
