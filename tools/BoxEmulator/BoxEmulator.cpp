#include "tools/BoxEmulator/BoxEmulator.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <memory>
#include <numbers>

namespace {

using Clock = std::chrono::steady_clock;

// Where the stroke's force tops out, as a part of the stroke.
constexpr double kTopAt = 0.7;
constexpr int kWriteWaitMs = 250;  // the longest wait for room on the line for raw bytes
// A frame waits this long for room to begin: longer than a reader on a
// loaded machine is held up, short enough for a line nobody reads.
constexpr int kFrameRoomWaitMs = 2000;
// The rest of a frame that has begun: it must not be cut short.
constexpr int kFrameEndWaitMs = 10000;
// The longest sleep of a box that streams nothing (the driver's frames and the callers wake it).
constexpr auto kIdleWait = std::chrono::milliseconds(100);

}  // namespace

namespace {

// The settings a box starts with, after power-on and after a new image.
stDaqConfigBlock PowerOnBlock() {
    stDaqConfigBlock b;
    b.gain[0] = b.gain[1] = 1;
    b.adcInput = 3;
    return b;
}

}  // namespace

BoxEmulator::BoxEmulator(BoxEmulatorOptions options)
    : m_opt(std::move(options)), m_config(PowerOnBlock()), m_random(m_opt.seed), m_nFirmware(m_opt.firmware) {
    std::stable_sort(m_opt.inputSchedule.begin(), m_opt.inputSchedule.end(),
                     [](const InputChange& a, const InputChange& b) { return a.atMs < b.atMs; });
}

BoxEmulator::~BoxEmulator() { Stop(); }

bool BoxEmulator::Start(std::string* error) {
    Stop();
    if (!m_opt.record.empty()) {
        m_record = std::fopen(m_opt.record.c_str(), "w");
        if (!m_record) {
            if (error) *error = "cannot open the record file " + m_opt.record.string();
            return false;
        }
    }
    if (!Replug(error)) return false;
    m_stop.Reset();
    m_thread.Start("BoxEmulator", [this] { Loop(); });
    return true;
}

void BoxEmulator::Stop() {
    m_stop.Request();
    m_wake.Notify();
    m_thread.Join();
    std::lock_guard lock(m_lock);
    RemoveLink();
    m_pty.Close();
    if (m_record) std::fclose(m_record);
    m_record = nullptr;
}

void BoxEmulator::Unplug() {
    std::lock_guard lock(m_lock);
    RemoveLink();
    m_pty.Close();
    m_bStreaming = false;
    m_wake.Notify();
}

// The link goes before the terminal, as an unplugged box's device node does:
// the terminal's number, once free, may be handed to another program's
// terminal at once, and a driver that reconnects must not reach that one.
void BoxEmulator::RemoveLink() {
    if (m_opt.linkPath.empty()) return;
    std::error_code ec;
    std::filesystem::remove(m_opt.linkPath, ec);
}

bool BoxEmulator::Replug(std::string* error, const std::string& notOn) {
    std::lock_guard lock(m_lock);
    if (!m_pty.Open(error)) return false;
    // Terminals held until the box has another number: each takes the lowest
    // free one, so the avoided number is soon among them.
    std::vector<std::unique_ptr<platform::PseudoTerminal>> held;
    while (!notOn.empty() && m_pty.Path() == notOn) {
        if (held.size() >= 64) {
            if (error) *error = "no terminal other than " + notOn;
            m_pty.Close();
            return false;
        }
        m_pty.Close();
        held.push_back(std::make_unique<platform::PseudoTerminal>());
        if (!held.back()->Open(error) || !m_pty.Open(error)) return false;
    }
    m_cutter.Reset();
    m_bStreaming = false;
    if (!m_opt.linkPath.empty()) {
        std::error_code ec;
        std::filesystem::remove(m_opt.linkPath, ec);
        std::filesystem::create_symlink(m_pty.Path(), m_opt.linkPath, ec);
        if (ec) {
            if (error) *error = "cannot link " + m_opt.linkPath.string() + ": " + ec.message();
            m_pty.Close();
            return false;
        }
    }
    m_wake.Notify();  // the loop waits on the new terminal
    return true;
}

std::string BoxEmulator::Path() const {
    if (!m_opt.linkPath.empty()) return m_opt.linkPath.string();
    return TerminalPath();
}

std::string BoxEmulator::TerminalPath() const {
    std::lock_guard lock(m_lock);
    return m_pty.Path();
}

std::vector<ReceivedOutput> BoxEmulator::Outputs() const {
    std::lock_guard lock(m_lock);
    return m_outputs;
}

stDaqConfigBlock BoxEmulator::LastConfig() const {
    std::lock_guard lock(m_lock);
    return m_config;
}

// Sleeps until the driver writes, the next packet is due or a caller changes
// the line: a box does its own work on its own processor, so on a shared
// machine the emulator takes no more turns than the box's traffic needs.
void BoxEmulator::Loop() {
    uint8_t buffer[4096];
    const auto onFrame = [this](std::string_view frame) { OnFrame(frame); };
    const auto onFault = [](FrameCutter::Fault) {};
    while (!m_stop.Requested()) {
        int line = -1;
        std::optional<Clock::time_point> next;
        {
            std::lock_guard lock(m_lock);
            const int n = m_pty.IsOpen() ? m_pty.Read(buffer, sizeof buffer, 0) : -1;
            if (n > 0) m_cutter.Feed(buffer, size_t(n), onFrame, onFault);
            if (n >= 0) SendDue(Clock::now());
            if (n > 0) continue;  // the driver may have written more
            if (n == 0) line = m_pty.Fd();
            next = NextPacketDue();
        }
        const auto limit = next ? std::min<Clock::duration>(*next - Clock::now(), kIdleWait) : kIdleWait;
        if (platform::WaitReadable(line, m_wake, limit) == platform::WaitResult::Woken) m_wake.Clear();
    }
}

std::optional<std::chrono::steady_clock::time_point> BoxEmulator::NextPacketDue() const {
    if (!m_bStreaming || m_opt.rate == 0 || m_opt.speed <= 0) return std::nullopt;
    const uint64_t perPacket = std::max<uint64_t>(1, uint64_t(m_opt.rate) * m_opt.packetMs / 1000);
    const double at = double(m_nInstantsSent + perPacket) / (double(m_opt.rate) * m_opt.speed);
    // A little past the instant, so that the clock has surely reached it.
    return m_streamStart + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(at)) +
           std::chrono::microseconds(20);
}

uint8_t BoxEmulator::FirmwareVersion() const {
    std::lock_guard lock(m_lock);
    return m_nFirmware;
}

std::vector<std::vector<uint8_t>> BoxEmulator::FirmwareImage() const {
    std::lock_guard lock(m_lock);
    return m_image;
}

std::optional<FirmwareFault> ParseFirmwareFault(std::string_view name) {
    if (name == "connect") return FirmwareFault::Connect;
    if (name == "version") return FirmwareFault::Version;
    if (name == "adc") return FirmwareFault::Adc;
    if (name == "record") return FirmwareFault::Record;
    if (name == "verify") return FirmwareFault::Verify;
    return std::nullopt;
}

void BoxEmulator::OnFirmwareFrame(std::string_view frame) {
    const uint8_t op = uint8_t(frame[2]);
    const auto ack = [&](uint8_t what, FirmwareStatus status, uint32_t number) {
        Write(MakeFirmwareAck(what, status, number));
    };
    if (op == DAQ_FW_VERSION) {
        Write(MakeFirmwareVersionReply(m_nFirmware, m_nImageCrc));
    } else if (const auto begin = ReadFirmwareBegin(frame)) {
        if (m_config.adcEnable & 0x0F) return ack(op, FirmwareStatus::Sampling, 0);
        m_loading = Loading{begin->version, {}, 0};
        ack(op, FirmwareStatus::Ok, 0);
    } else if (const auto record = ReadFirmwareRecord(frame)) {
        if (!m_loading) return ack(op, FirmwareStatus::NotLoading, record->number);
        const uint32_t next = uint32_t(m_loading->records.size());
        // A record sent again because its acknowledgement was lost is taken once.
        if (record->number < next) return ack(op, FirmwareStatus::Ok, record->number);
        if (record->number > next) return ack(op, FirmwareStatus::OutOfOrder, record->number);
        const bool spoilt = m_opt.firmwareFault == FirmwareFault::Record && record->number == m_opt.firmwareFaultRecord;
        if (spoilt || !FirmwareRecordIsSound(record->record)) return ack(op, FirmwareStatus::BadRecord, record->number);
        m_loading->records.emplace_back(record->record.begin(), record->record.end());
        m_loading->crc = FirmwareCrc32(record->record, m_loading->crc);
        ack(op, FirmwareStatus::Ok, record->number);
    } else if (const auto end = ReadFirmwareEnd(frame)) {
        if (!m_loading) return ack(op, FirmwareStatus::NotLoading, end->records);
        const bool whole = end->records == m_loading->records.size() && end->crc == m_loading->crc;
        if (!whole || m_opt.firmwareFault == FirmwareFault::Verify) {
            m_loading.reset();
            return ack(op, FirmwareStatus::VerifyFailed, end->records);
        }
        ack(op, FirmwareStatus::Ok, end->records);
        // The restart on the new image: its version, its settings from power-on, no sampling.
        m_image = std::move(m_loading->records);
        m_nImageCrc = m_loading->crc;
        m_nFirmware = m_loading->version;
        m_loading.reset();
        m_config = PowerOnBlock();
        m_bStreaming = false;
    }
}

void BoxEmulator::OnFrame(std::string_view frame) {
    const auto* f = reinterpret_cast<const uint8_t*>(frame.data());
    const size_t payload = frame.size() - DAQ_FRAME_MIN;
    if (m_opt.firmwareFault == FirmwareFault::Connect) return;
    if (f[1] == DAQ_CMD_FIRMWARE) {
        if (m_opt.firmwareFault != FirmwareFault::Version) OnFirmwareFrame(frame);
        return;
    }
    if (f[1] == DAQ_CMD_OUTPUT && payload >= 2) {
        const uint16_t word = uint16_t(f[5] | f[6] << 8);
        const auto now = Clock::now();
        m_outputs.push_back({now, word});
        if (m_record) {
            const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
            std::fprintf(m_record, "%" PRId64 " %04X\n", int64_t(us), unsigned(word));
            std::fflush(m_record);
        }
        m_config.outputStatus = word & DAQ_OUT_LINES;
        // The operator answers the lamp: a reset pulse on the machine input.
        if (m_opt.resetOutput >= 1 && m_opt.resetOutput <= 6 && m_opt.resetInput >= 1 && m_opt.resetInput <= 4) {
            const uint16_t bit = uint16_t(1u << (m_opt.resetOutput - 1));
            if ((word & bit) && !(m_nLastWord & bit)) {
                AddPulse(m_opt.resetInput, m_nInstantsSent + uint64_t(m_opt.resetDelayMs) * m_opt.rate / 1000, m_opt.pulseMs);
                ++m_nResetPulses;
            }
        }
        m_nLastWord = word;
        return;
    }
    if (f[1] != DAQ_CMD_CONFIG) return;
    if (f[2] == DAQ_CONFIG_APPLY) {
        if (m_opt.firmwareFault == FirmwareFault::Adc) return;
        const stDaqConfigBlock sent = stDaqConfigBlock::Decode(std::span(f + DAQ_HEADER_SIZE, payload));
        // Offsets 0-7 are the box's own report; the rest is what it is told.
        const stDaqConfigBlock own = m_config;
        m_config = sent;
        m_config.firmware = own.firmware;
        m_config.protocol = own.protocol;
        m_config.inputStatus = own.inputStatus;
        m_config.outputStatus = own.outputStatus;
        ++m_nConfigs;
        const bool sampling = (m_config.adcEnable & 0x0F) != 0;
        if (sampling && !m_bStreaming) {
            m_streamStart = Clock::now();
            m_nInstantsSent = 0;
        }
        m_bStreaming = sampling;
    } else {
        ++m_nPolls;
    }
    stDaqConfigBlock reply = m_config;
    reply.firmware = m_nFirmware;
    reply.protocol = m_opt.protocol;
    reply.sampleRate = m_opt.rate;
    uint16_t values[4];
    uint8_t inputs = 0;
    SampleAt(m_nInstantsSent, values, inputs);
    reply.inputStatus = inputs & 0x0F;
    Write(MakeConfigReply(reply));
}

void BoxEmulator::SendDue(Clock::time_point now) {
    if (!m_bStreaming || m_opt.rate == 0) return;
    const unsigned adcs = unsigned(std::popcount(unsigned(m_config.adcEnable & 0x0F)));
    const double elapsed = std::chrono::duration<double>(now - m_streamStart).count();
    const uint64_t due = uint64_t(elapsed * m_opt.rate * m_opt.speed);
    const uint64_t perPacket = std::max<uint64_t>(1, uint64_t(m_opt.rate) * m_opt.packetMs / 1000);
    // A box that fell behind (no reader) skips ahead rather than bursting.
    if (due > m_nInstantsSent + 4 * uint64_t(m_opt.rate)) {
        std::fprintf(stderr, "Box: %.1f s behind the clock, skipped ahead\n",
                     double(due - m_nInstantsSent) / std::max(1.0, double(m_opt.rate)));
        m_nInstantsSent = due - due % perPacket;
    }
    const uint8_t sensors = m_opt.sensorMissing ? 0 : uint8_t((m_config.adcEnable & 0x0F) << 4);
    std::vector<uint16_t> samples;
    // A stop does not wait for the packets a held-up line still owes.
    while (m_nInstantsSent + perPacket <= due && !m_stop.Requested()) {
        samples.clear();
        uint8_t inputs = 0x0F;
        for (uint64_t i = 0; i < perPacket; ++i) {
            uint16_t v[4];
            SampleAt(m_nInstantsSent + i, v, inputs);
            for (unsigned a = 0; a < 4; ++a)
                if (m_config.adcEnable & (1u << a)) samples.push_back(v[a]);
        }
        if (samples.size() / std::max(1u, adcs) != perPacket) break;
        const uint8_t sequence = uint8_t(m_nSequence == 255 ? 1 : m_nSequence + 1);
        // Clamp status follows the "Clamp ON" bits of the last output word.
        const uint8_t clamp = uint8_t((m_nLastWord & DAQ_OUT_CLAMP_ON_1 ? 0x10 : 0) |
                                      (m_nLastWord & DAQ_OUT_CLAMP_ON_2 ? 0x20 : 0));
        // A packet nobody had room for is lost whole and takes no sequence number.
        if (Write(MakeDataPacket(sequence, uint8_t((m_config.adcEnable & 0x0F) | sensors), uint8_t(inputs | clamp),
                                 samples))) {
            m_nSequence = sequence;
            ++m_nPackets;
            if (m_opt.onPacketSent) m_opt.onPacketSent(m_nInstantsSent + perPacket);
        } else {
            std::fprintf(stderr, "Box: no room on the line, the packet of instant %" PRIu64 " is lost\n",
                         m_nInstantsSent);
        }
        m_nInstantsSent += perPacket;
    }
}

bool BoxEmulator::Write(const std::string& frame) {
    // The box hands a frame to its line in one piece, so a reader that keeps
    // up gets it in one read. On a line that is short of room (a reader held
    // up for a moment) the rest follows as room comes: a frame cut short
    // would reach the reader as garbage. A frame is lost whole only when none
    // of it finds room in time.
    if (frame.empty()) return true;
    const auto* bytes = reinterpret_cast<const uint8_t*>(frame.data());
    const int first = m_pty.WriteSome(bytes, frame.size(), kFrameRoomWaitMs);
    if (first <= 0) return false;
    const size_t done = size_t(first);
    return done == frame.size() || m_pty.Write(bytes + done, frame.size() - done, kFrameEndWaitMs);
}

uint16_t BoxEmulator::ForceCounts(double value, int adc) const {
    if (m_nFirmware == 0) return uint16_t(int16_t(std::lround(std::clamp(value * 1000.0, -32768.0, 32767.0))));
    const double perCount = DAQ_SENSOR_SCALE / DaqGainFactor(m_config.gain[adc]);
    return uint16_t(std::lround(std::clamp(value / perCount, 0.0, 65535.0)));
}

uint16_t BoxEmulator::DistanceCounts(double value, int channel) const {
    if (m_nFirmware == 0) return uint16_t(int16_t(std::lround(std::clamp(value * 1000.0, -32768.0, 32767.0))));
    const double range = (m_config.distanceRange >> channel) & 1 ? DAQ_DISTANCE_SCALE_24 : DAQ_DISTANCE_SCALE_10;
    const double perCount = range / DaqGainFactor(m_config.gain[channel]);
    return uint16_t(std::lround(std::clamp(value / perCount, 0.0, 65535.0)));
}

StrokeFault ParseStrokeFault(std::string_view name) {
    if (name == "low") return StrokeFault::LowPeak;
    if (name == "high") return StrokeFault::HighPeak;
    if (name == "shift") return StrokeFault::ShiftedPeak;
    if (name == "flat") return StrokeFault::Flat;
    return StrokeFault::None;
}

StrokeFault BoxEmulator::FaultOf(uint64_t stroke, int adc) const {
    if (const auto own = m_opt.faultOn.find({stroke, adc}); own != m_opt.faultOn.end()) return own->second;
    if (const auto named = m_opt.faultAt.find(stroke); named != m_opt.faultAt.end()) return named->second;
    if (m_opt.badEvery == 0 || stroke % m_opt.badEvery != 0) return StrokeFault::None;
    if (adc < 1 || adc > 2 || !(m_opt.badAdcs & (1u << (adc - 1)))) return StrokeFault::None;
    if (m_opt.badKinds.empty()) return StrokeFault::LowPeak;
    return m_opt.badKinds[size_t((stroke / m_opt.badEvery - 1) % m_opt.badKinds.size())];
}

namespace {

// Where stroke phase x (0 at the stroke's start, 1 at its end) lies on the
// stroke, for a stroke that tops out at topAt: the rising part climbs from 0
// to 1, the falling part back to 0.
double Shape(double x, double topAt) {
    if (x >= 0.0 && x < topAt) return std::pow(x / topAt, 2.0);
    if (x >= topAt && x < 1.0) return 0.5 * (1.0 + std::cos(std::numbers::pi * (x - topAt) / (1.0 - topAt)));
    return 0.0;
}

}  // namespace

double BoxEmulator::TravelAt(uint64_t instant) const {
    const double tMs = double(instant) * 1000.0 / std::max<double>(1, m_opt.rate);
    const unsigned period = std::max(1u, m_opt.periodMs);
    const double phase = std::fmod(tMs, double(period));
    const double strokeMs = std::min<double>(m_opt.strokeMs, period);
    const double startMs = (double(period) - strokeMs) / 2.0;
    const double x = strokeMs > 0 ? (phase - startMs) / strokeMs : -1.0;
    // The ram goes down evenly to the bottom, where a good stroke's force
    // tops out, and comes back up evenly.
    if (x >= 0.0 && x < kTopAt) return m_opt.travel * x / kTopAt;
    if (x >= kTopAt && x < 1.0) return m_opt.travel * (1.0 - x) / (1.0 - kTopAt);
    return 0.0;
}

void BoxEmulator::SampleAt(uint64_t instant, uint16_t values[4], uint8_t& inputs) {
    const double tMs = double(instant) * 1000.0 / std::max<double>(1, m_opt.rate);
    const unsigned period = std::max(1u, m_opt.periodMs);
    const uint64_t cycle = uint64_t(tMs) / period;
    const double phase = std::fmod(tMs, double(period));
    const double strokeMs = std::min<double>(m_opt.strokeMs, period);
    const double startMs = (double(period) - strokeMs) / 2.0;
    const double x = strokeMs > 0 ? (phase - startMs) / strokeMs : -1.0;

    // A crimp: the force climbs ever faster to its top, then falls away
    // quickly. Each force converter has its own stroke.
    std::uniform_real_distribution<double> noise(-m_opt.noise, m_opt.noise);
    double toolTopAt = kTopAt;
    const double part = PeakPartOf(cycle + 1);
    for (int a = 0; a < 2; ++a) {
        const StrokeFault fault = FaultOf(cycle + 1, a + 1);
        double top = (m_opt.adcPeak[a] > 0 ? m_opt.adcPeak[a] : m_opt.peak) * part;
        double topAt = kTopAt;
        if (fault == StrokeFault::LowPeak) top *= m_opt.badFactor;
        else if (fault == StrokeFault::HighPeak) top *= m_opt.highFactor;
        else if (fault == StrokeFault::ShiftedPeak) topAt = std::clamp(kTopAt + m_opt.shiftPart, 0.05, 0.95);
        if (a == 0) toolTopAt = topAt;
        const double shape = fault == StrokeFault::Flat ? 0.0 : Shape(x, topAt);
        const double force = m_opt.baseline + (top - m_opt.baseline) * shape;
        values[a] = ForceCounts(force + noise(m_random), a);
    }
    // Distance follows the ram on both distance converters.
    const double travel = TravelAt(instant);
    values[2] = DistanceCounts(travel, 0);
    values[3] = DistanceCounts(travel, 1);

    // Machine inputs idle high; a pulse pulls its line low.
    inputs = 0x0F;
    const double pulse = double(m_opt.pulseMs);
    if (m_opt.homeInput >= 1 && m_opt.homeInput <= 4 && phase >= startMs && phase < startMs + pulse)
        inputs = uint8_t(inputs & ~(1 << (m_opt.homeInput - 1)));
    const double topMs = startMs + toolTopAt * strokeMs;
    if (m_opt.toolInput >= 1 && m_opt.toolInput <= 4 && phase >= topMs && phase < topMs + pulse)
        inputs = uint8_t(inputs & ~(1 << (m_opt.toolInput - 1)));
    if (m_nHeldLevels >= 0) inputs = uint8_t(m_nHeldLevels);
    else if (!m_opt.inputSchedule.empty()) inputs = uint8_t(inputs & ScheduledLevels(tMs));
    for (const Pulse& p : m_pulses)
        if (instant >= p.from && instant < p.to) inputs = uint8_t(inputs & ~p.mask);
    inputs &= 0x0F;
    const double stepMs = 1000.0 / std::max<double>(1, m_opt.rate);
    if (phase >= startMs && phase - stepMs < startMs) ++m_nStrokes;
}

uint64_t BoxEmulator::SetPeakPart(double part) {
    std::lock_guard lock(m_lock);
    // The first stroke that begins at or after the next instant to be sent.
    const double period = std::max(1u, m_opt.periodMs);
    const double startMs = (period - std::min<double>(m_opt.strokeMs, period)) / 2.0;
    const double nextMs = double(m_nInstantsSent) * 1000.0 / std::max<double>(1, m_opt.rate);
    uint64_t first = uint64_t(std::max(0.0, std::ceil((nextMs - startMs) / period))) + 1;
    if (!m_peakParts.empty()) first = std::max(first, m_peakParts.back().first);
    // A part set again before its stroke began replaces it.
    if (!m_peakParts.empty() && m_peakParts.back().first == first) m_peakParts.pop_back();
    m_peakParts.emplace_back(first, part);
    return first;
}

double BoxEmulator::PeakPartOf(uint64_t stroke) const {
    double part = 1.0;
    for (const auto& [first, p] : m_peakParts) {
        if (first > stroke) break;
        part = p;
    }
    return part;
}

uint8_t BoxEmulator::ScheduledLevels(double tMs) const {
    uint8_t levels = 0x0F;
    for (const InputChange& c : m_opt.inputSchedule) {
        if (double(c.atMs) > tMs) break;
        levels = c.levels;
    }
    return levels;
}

void BoxEmulator::AddPulse(int input, uint64_t from, unsigned ms) {
    if (input < 1 || input > 4) return;
    // Pulses that have ended are forgotten.
    std::erase_if(m_pulses, [&](const Pulse& p) { return p.to <= m_nInstantsSent; });
    const uint64_t length = std::max<uint64_t>(1, uint64_t(ms) * m_opt.rate / 1000);
    m_pulses.push_back({uint8_t(1u << (input - 1)), from, from + length});
}

void BoxEmulator::PulseInput(int input, unsigned ms) {
    std::lock_guard lock(m_lock);
    AddPulse(input, m_nInstantsSent, ms);
}

void BoxEmulator::HoldInputs(uint8_t levels) {
    std::lock_guard lock(m_lock);
    m_nHeldLevels = levels & 0x0F;
}

void BoxEmulator::ReleaseInputs() {
    std::lock_guard lock(m_lock);
    m_nHeldLevels = -1;
}

bool BoxEmulator::SendRaw(std::string_view bytes) {
    std::lock_guard lock(m_lock);
    if (!m_pty.IsOpen()) return false;
    return m_pty.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), kWriteWaitMs);
}
