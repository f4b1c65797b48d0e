/*
 * Builds and reads the byte frames exchanged with the acquisition box. A frame is a start byte, a
 * letter, a third byte, a 16-bit length with its low byte first, the payload, a checksum and an
 * end byte. The builders all pass through MakeDaqFrame, and settings go through Encode and Decode.
 * Incoming bytes go to FrameCutter, which hands on complete, checked frames; ReadDataPacket relies
 * on that checking and repeats none of it.
 */
#include "StrivelLogic/DeviceVexum/BoxFrames.h"

#include <bit>

#include "Shared/Bytes.h"

using strivel::ByteReader;
using strivel::ByteWriter;

// Codes 1 to 7 pick from the table; any other code, 0 included, means 0.5.
double DaqGainFactor(uint8_t code) {
    static constexpr double kFactors[] = {1.0, 2.0, 2.5, 4.0, 5.0, 8.0, 16.0};
    return code >= 1 && code <= 7 ? kFactors[code - 1] : 0.5;
}

// Keeps seven bits of the sum and lifts small results out of the control characters, so the value
// lies between 0x20 and 0x7F. A sum of 0x105 gives 0x05, then 0x25.
uint8_t DaqFrameChecksum(const uint8_t* bytes, uint16_t count) {
    unsigned sum = 0;
    for (uint16_t i = 0; i < count; ++i) sum += bytes[i];
    uint8_t c = uint8_t(sum & 0x7F);
    return c < 0x20 ? uint8_t(c + 0x20) : c;
}

std::array<uint8_t, DAQ_CONFIG_SIZE> stDaqConfigBlock::Encode() const {
    // Field order and widths must match Decode exactly; they come to 25 bytes.
    ByteWriter w;
    w.U8(firmware).U8(protocol).U16LE(inputStatus).U16LE(outputStatus).U16LE(sampleRate);
    w.U8(adcEnable).U8(acdc).U8(inverted).U16LE(clampTime[0]).U16LE(clampTime[1]);
    w.U8(gain[0]).U8(gain[1]).U8(adcInput);
    w.U8(autoClamp1).U16LE(autoClampTime1).U8(autoClamp2).U16LE(autoClampTime2).U8(distanceRange);
    std::array<uint8_t, DAQ_CONFIG_SIZE> out{};
    const std::string& s = w.Str();
    for (size_t i = 0; i < out.size() && i < s.size(); ++i) out[i] = uint8_t(s[i]);
    return out;
}

stDaqConfigBlock stDaqConfigBlock::Decode(std::span<const uint8_t> payload) {
    // A short payload is filled up with zeros and a long one is cut, so the unchecked reads below
    // always find their bytes.
    uint8_t raw[DAQ_CONFIG_SIZE] = {};
    for (size_t i = 0; i < DAQ_CONFIG_SIZE && i < payload.size(); ++i) raw[i] = payload[i];
    ByteReader r(raw, sizeof raw);
    stDaqConfigBlock b;
    b.firmware = *r.U8();
    b.protocol = *r.U8();
    b.inputStatus = *r.U16LE();
    b.outputStatus = *r.U16LE();
    b.sampleRate = *r.U16LE();
    b.adcEnable = *r.U8();
    b.acdc = *r.U8();
    b.inverted = *r.U8();
    b.clampTime[0] = *r.U16LE();
    b.clampTime[1] = *r.U16LE();
    b.gain[0] = *r.U8();
    b.gain[1] = *r.U8();
    b.adcInput = *r.U8();
    b.autoClamp1 = *r.U8();
    b.autoClampTime1 = *r.U16LE();
    b.autoClamp2 = *r.U8();
    b.autoClampTime2 = *r.U16LE();
    b.distanceRange = *r.U8();
    return b;
}

std::string MakeDaqFrame(uint8_t letter, uint8_t third, std::span<const uint8_t> payload) {
    // The length counts the whole frame, from start byte to end byte, and must fit 16 bits.
    const uint16_t length = uint16_t(DAQ_FRAME_MIN + payload.size());
    ByteWriter w;
    w.U8(DAQ_STX).U8(letter).U8(third).U16LE(length).Bytes(payload.data(), payload.size());
    const std::string& s = w.Str();
    // Covers everything written so far, so it must come before the end byte is added.
    w.U8(DaqFrameChecksum(reinterpret_cast<const uint8_t*>(s.data()), uint16_t(s.size())));
    w.U8(DAQ_END);
    return w.Take();
}

std::string MakeConfigFrame(const stDaqConfigBlock& block) {
    auto raw = block.Encode();
    return MakeDaqFrame(DAQ_CMD_CONFIG, DAQ_CONFIG_APPLY, raw);
}

std::string MakeStatusPoll() {
    uint8_t zeros[DAQ_CONFIG_SIZE] = {};
    return MakeDaqFrame(DAQ_CMD_CONFIG, DAQ_CONFIG_POLL, zeros);
}

std::string MakeOutputFrame(uint16_t word) {
    const uint8_t payload[2] = {uint8_t(word), uint8_t(word >> 8)};
    return MakeDaqFrame(DAQ_CMD_OUTPUT, 1, payload);
}

std::string MakeConfigReply(const stDaqConfigBlock& block) {
    auto raw = block.Encode();
    return MakeDaqFrame(DAQ_CMD_CONFIG, 0, raw);
}

std::string MakeDataPacket(uint8_t sequence, uint8_t enableSensor, uint8_t inputs,
                           std::span<const uint16_t> samples) {
    ByteWriter body;
    body.U8(enableSensor).U8(inputs);
    for (uint16_t v : samples) body.U16LE(v);
    const std::string& s = body.Str();
    return MakeDaqFrame(DAQ_CMD_DATA, sequence,
                        std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()));
}

DataPacketFault ReadDataPacket(const uint8_t* frame, size_t length, stDaqDataPacket& out) {
    ByteReader r(frame, length);
    r.Skip(2);
    // A frame too short for these fields reads as zeros and is therefore reported as NoAdc, not
    // TooShort.
    out.sequence = r.U8().value_or(0);
    r.Skip(2);
    out.enableSensor = r.U8().value_or(0);
    out.inputs = r.U8().value_or(0);
    out.adcCount = unsigned(std::popcount(unsigned(out.enableSensor & 0x0F)));
    out.instants = 0;
    out.samples = {};
    if (out.adcCount == 0) return DataPacketFault::NoAdc;
    if (length < DAQ_DATA_OVERHEAD) return DataPacketFault::TooShort;
    // Only whole instants count: 20 sample bytes from 3 converters give 20 / 3 / 2 = 3 instants,
    // and 2 bytes are ignored.
    out.instants = unsigned(((length - DAQ_DATA_OVERHEAD) / out.adcCount) / 2);
    // Samples follow five header bytes and two status bytes. The span points into the caller's
    // frame and is valid only as long as that is.
    out.samples = std::span(frame + 7, size_t(out.instants) * out.adcCount * 2);
    return DataPacketFault::None;
}

void FrameCutter::Feed(const uint8_t* bytes, size_t count, const FrameFn& onFrame, const FaultFn& onFault) {
    m_buffer.append(reinterpret_cast<const char*>(bytes), count);
    const auto* buf = reinterpret_cast<const uint8_t*>(m_buffer.data());
    const size_t size = m_buffer.size();
    size_t scan = 0;
    size_t keepFrom = size;  // nothing kept unless a frame waits for more bytes
    while (scan < size) {
        if (buf[scan] != DAQ_STX) {
            ++scan;
            continue;
        }
        const size_t s = scan;
        if (size - s < DAQ_HEADER_SIZE) {
            keepFrom = s;
            break;
        }
        const size_t length = size_t(buf[s + 3]) | size_t(buf[s + 4]) << 8;
        if (length < DAQ_FRAME_MIN || length > m_maxFrame) {
            onFault(length < DAQ_FRAME_MIN ? Fault::ShortLength : Fault::LongLength);
            // Moves on by one byte only, since a real frame may begin inside the rejected one.
            scan = s + 1;
            continue;
        }
        if (size - s < length) {
            keepFrom = s;
            break;
        }
        if (buf[s + length - 1] != DAQ_END) {
            onFault(Fault::NoEnd);
            scan = s + 1;
            continue;
        }
        if (DaqFrameChecksum(buf + s, uint16_t(length - 2)) != buf[s + length - 2]) {
            onFault(Fault::BadChecksum);
            scan = s + 1;
            continue;
        }
        // The view points into m_buffer, so onFrame must copy what it keeps and must not call Feed
        // on this cutter.
        onFrame(std::string_view(m_buffer.data() + s, length));
        scan = s + length;
    }
    // Drops everything before a waiting frame, or the whole buffer if none waits.
    m_buffer.erase(0, keepFrom);
}
