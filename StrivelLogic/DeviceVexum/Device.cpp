// The device operations, the decoding of the box's frames and the delivery
// of their samples.

#include "StrivelLogic/DeviceVexum/Device.h"

#include <bit>
#include <cstdio>
#include <thread>

#include "Platform/Module.h"
#include "Platform/Trace.h"
#include "Shared/Bytes.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/ChannelBase.h"

namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(1000);
// The sensor state of a force channel whose sensor is not there.
constexpr uint8_t kSensorMissing = 1;
// Process waits this long at most for the next frame: the box streams a
// frame every 10 ms, so the limit only paces a silent box's status polls and
// link checks.
constexpr auto kIdleSleep = std::chrono::milliseconds(20);
// A frame command from the player holds at least a header, two bytes and its end.
constexpr uint32_t kIpcFrameMin = 11;
// Every burst is sent in pieces of a little over this many bytes.
constexpr size_t kPointBlockFlush = 1000;

// Where converter a's value of an instant goes among the enabled ones: the
// values are delivered as ADC 1, ADC 3, ADC 2, ADC 4.
unsigned DeliveryPlace(uint8_t enableSensor, unsigned a) {
    unsigned place = 0;
    for (unsigned before : {0u, 2u, 1u, 3u}) {
        if (before == a) break;
        if (enableSensor & (1u << before)) ++place;
    }
    return place;
}

}  // namespace

CmdPtr ModeNotice(uint8_t mode, uint8_t channel) { return MakeCommand(CCmdMode(mode, channel).Serialize()); }

bool SamplingFor(uint8_t unitMode, uint32_t baud, BoxSampling& sampling) {
    switch (unitMode) {
    case 1: case 10: case 11: case 21:
        sampling = {0x05, 1};  // ADC 1 force, ADC 3 distance
        return true;
    case 2:
        // Both distance inputs too only when the link is fast enough for four converters.
        sampling = {uint8_t(baud > kDefaultBaud ? 0x0F : 0x03), 2};
        return true;
    case 12:
        sampling = {0x03, 2};
        return true;
    case 20:
        sampling = {0x0F, 2};
        return true;
    default:
        return false;
    }
}

CDeviceVexum::CDeviceVexum(BoxLinkFactory makeLink, std::unique_ptr<IDeviceTimers> timers)
    : m_makeLink(std::move(makeLink)),
      m_channel(MakeBlockSide(*this)),
      m_timers(timers ? std::move(timers) : MakeServiceTimers()) {
    const std::filesystem::path data = platform::DataFolder();
    m_settingsFolder = data / "CurSettings";
    m_debugFolder = data / "DebugLogs";
    m_strSettingsFolder = m_settingsFolder.string() + "/";
    std::error_code ec;
    if (!std::filesystem::exists(m_debugFolder, ec)) std::filesystem::create_directories(m_debugFolder, ec);

    m_config.clampTime[0] = m_config.clampTime[1] = 25;
    m_config.gain[0] = m_config.gain[1] = 1;
    m_config.adcInput = 3;  // both force inputs are sensor inputs
    for (auto& ready : m_bGroupReady) ready = 1;
    m_qFrames.WakeThrough(&m_frameWake);
    m_qIpc.WakeThrough(&m_frameWake);
}

CDeviceVexum::~CDeviceVexum() {
    // No pulse or Learn All callback runs once this returns, nor can one start while the members go.
    StopTimers();
    // Also while the reader reconnects: closing under the port lock ends it for good.
    ClosePort();
    StopIpcSource();
    m_reader.JoinFor(std::chrono::milliseconds(1000));
    CloseDebugFile();
}

void CDeviceVexum::SetChannelSide(std::unique_ptr<IChannelSide> side) {
    m_channel = side ? std::move(side) : MakeBlockSide(*this);
}

bool CDeviceVexum::Start(bool applyOutputs) {
    {
        std::lock_guard lock(m_deviceLock);
        m_bTimersStopped = false;
        m_nUnitMode = m_channel->UnitMode();
        BoxSampling sampling;
        m_bUnitModeRefused = !SamplingFor(m_nUnitMode, m_nBaudRate, sampling);
        if (!m_bUnitModeRefused) {
            m_config.adcEnable = sampling.adcEnable;
            m_nForceChannels = sampling.forceChannels;
        } else {
            // A box told to sample nothing stays silent; the unit must not look
            // as if it waited for strokes.
            m_config.adcEnable = 0;
        }
    }
    m_channel->OnUnitModeServed(m_nUnitMode, !m_bUnitModeRefused);
    if (m_bUnitModeRefused) {
        // The debug log writes the debugger output too.
        DebugLog(DAQ_LOG_INFO, "Vexum DAQ cannot sample unit mode " + std::to_string(m_nUnitMode));
    }
    if (m_nSource == DEV_SOURCE_IPC) {
        if (StartIpcSource()) m_bNotStarted = 0;
        return true;
    }
    if (OpenPort()) {
        m_bNotStarted = 0;
        if (applyOutputs) ApplyOutputConfig(nullptr);
    } else {
        platform::DebugTrace("Error connecting Vexum DAQ.");
    }
    DebugLog(DAQ_LOG_INFO, "Vexum DAQ started");
    return true;
}

void CDeviceVexum::Stop() {
    {
        std::lock_guard lock(m_deviceLock);
        m_config.adcEnable = 0;
        SendConfigLocked();
        // Its timer is cancelled below; a stale handle would refuse the next Learn All hold.
        if (m_pChannel) m_pChannel->m_hLearnAllTimer = 0;
    }
    // The logic releases the channel block after Stop: no pulse may touch it from then on.
    StopTimers();
    DebugLog(DAQ_LOG_INFO, "Vexum DAQ stopped");
}

int CDeviceVexum::Process() {
    // A source switch from the command loop waits for the end of this pass.
    std::lock_guard source(m_sourceLock);
    if (m_bStopped) {
        std::string frame;
        while (m_qFrames.try_dequeue(frame)) DecodeFrame(reinterpret_cast<const uint8_t*>(frame.data()), uint16_t(frame.size()));
        // Nobody takes the samples of a stopped device; keeping them would grow without bound.
        m_qBatches.clear();
        // A stopped device delivers nothing: without the wait the device thread spins until the re-arm.
        m_frameWake.WaitFor(kIdleSleep);
        return 0;
    }

    const auto now = std::chrono::steady_clock::now();
    if (m_bPollNow.exchange(false)) m_bPolled = false;
    if (m_bAwaitingReply && (!m_bPolled || now - m_lastPoll > kPollInterval)) {
        PollStatus();
        m_lastPoll = now;
        m_bPolled = true;
    }

    const bool ipc = m_nSource == DEV_SOURCE_IPC;
    // Nothing to decode: sleep until the next frame comes.
    if (m_qBatches.empty() && (ipc ? m_qIpc.size_approx() : m_qFrames.size_approx()) == 0)
        m_frameWake.WaitFor(kIdleSleep);

    m_nSampleCount = 0;
    if (ipc) {
        CmdPtr cmd;
        if (m_qIpc.try_dequeue(cmd) && cmd && cmd->m_nCode == CMD_MODE && cmd->m_nLength >= kIpcFrameMin) {
            // Longer than a length field can say is no box frame.
            if (cmd->m_nLength <= 0xFFFF) DecodeFrame(cmd->m_pData.get(), uint16_t(cmd->m_nLength));
        }
    } else {
        std::string frame;
        if (m_qFrames.try_dequeue(frame)) DecodeFrame(reinterpret_cast<const uint8_t*>(frame.data()), uint16_t(frame.size()));
    }

    // A lost box is no sensor: the logic tells its clients, and again when samples come back.
    if (m_bLinkLost)
        for (int g = 0; g < 2; ++g) m_bSensorMissing[g] = kSensorMissing;

    Batch batch;
    const bool fresh = !m_qBatches.empty();
    if (fresh) {
        batch = std::move(m_qBatches.front());
        m_qBatches.pop_front();
        std::copy(batch.values.begin(), batch.values.end(), m_dSamples);
        m_nSampleCount = int32_t(batch.values.size());
        m_nCurrentInputs = uint16_t(batch.inputs ^ 0x0F);
        // The next packet is decoded into this buffer: no allocation per packet.
        m_spareValues = std::move(batch.values);
    }

    if (stPointStreamRequest* p = m_channel->PointStream()) {
        std::lock_guard lock(p->lock);
        RunPointStream(*p);
        if (fresh) m_bValuesDiverted = 1;
        return 21;
    }
    if (m_channel->RingWritable(0) && m_channel->HasDistanceCapture()) {
        m_nSampleCount = 0;  // the set-up capture takes the batch through ring 1 alone
        if (fresh) m_bValuesDiverted = 1;
        return 21;
    }
    if (m_channel->SelectReference(m_nCurrentInputs)) {
        ClampOff(0);
        ClearLatchedOutputs(1, 0);
    }
    return 21;
}

void CDeviceVexum::DecodeFrame(const uint8_t* frame, uint16_t length) {
    if (!frame || length < 2) return;
    switch (frame[1]) {
    case DAQ_CMD_DATA: DecodeData(frame, length); break;
    case DAQ_CMD_CONFIG: DecodeConfigReply(frame, length); break;
    case DAQ_CMD_OUTPUT: platform::DebugTrace("Output command received cmdID = O"); break;
    default: break;
    }
}

// Whether no value of the packet is zeroed for a group that is not ready and
// no ring takes any: then every value is only its word scaled. A ring that
// comes while the packet is decoded takes values from the next packet on.
bool CDeviceVexum::PlainStream(const unsigned* adcs, const int* groups, unsigned n, const bool* ready,
                               bool pointStream, const bool* recording, bool distanceRing0) {
    for (unsigned k = 0; k < n; ++k) {
        const unsigned a = adcs[k];
        const int g = groups[k];
        if (!ready[g] && (a < 2 || !pointStream)) return false;
        if (recording[g] && (a != 2 || distanceRing0) && m_channel->RingWritable(g)) return false;
    }
    return true;
}

void CDeviceVexum::DecodeData(const uint8_t* frame, uint16_t length) {
    if (length < DAQ_FRAME_MIN) {
        DebugLog(DAQ_LOG_SAMPLE_SIZE, "Vexum-DAQ: Sample size incorrect");
        return;
    }
    stDaqDataPacket packet;
    const DataPacketFault fault = ReadDataPacket(frame, length, packet);

    if (const uint8_t s = packet.sequence; s != 0) {
        const uint8_t expected = (m_nLastSequence >= 1 && m_nLastSequence <= 254) ? uint8_t(m_nLastSequence + 1) : s;
        if (s != expected) {
            char text[96];
            std::snprintf(text, sizeof text, "Vexum_DAQ: Missing ADC message, expecting %u received %u",
                          unsigned(expected), unsigned(s));
            DebugLog(DAQ_LOG_SEQUENCE_GAP, text);
        }
        m_nLastSequence = s;
    }
    if (const uint8_t nibble = uint8_t(packet.enableSensor >> 4); nibble != m_nLastSensor) OnSensorChanged(nibble);

    if (fault == DataPacketFault::NoAdc) {
        platform::DebugTrace("\nVexum-DAQ: No ADC enabled - CmdID 'D'");
        return;
    }
    const size_t total = size_t(packet.adcCount) * packet.instants;
    // More values than the logic's batch buffer holds are refused, not cut.
    if (fault == DataPacketFault::TooShort || total > DAQ_SAMPLE_CAPACITY) {
        DebugLog(DAQ_LOG_SAMPLE_SIZE, "Vexum-DAQ: Sample size incorrect");
        return;
    }

    const uint8_t bits = packet.inputs & 0x0F;
    m_nCurrentInputs = bits;
    OnInputsChanged(bits);  // compares with the previous bits under the device lock

    stDaqConfigBlock config;
    double sensor[2], voltage[2], distance[2];
    {
        std::lock_guard lock(m_deviceLock);
        config = m_config;
        for (int g = 0; g < 2; ++g) {
            sensor[g] = m_dSensorScale[g];
            voltage[g] = m_dVoltageScale[g];
            distance[g] = m_dDistanceScale[g];
        }
    }
    const bool counted = config.firmware != 0;
    const bool ready[2] = {IsChannelReady(0), IsChannelReady(1)};
    const bool pointStream = m_channel->PointStream() != nullptr;
    bool recording[2], distanceRing0 = m_channel->RingDistance(0);
    for (int g = 0; g < 2; ++g) recording[g] = m_channel->RingRecording(g);

    // Per enabled converter: its number, its channel group (0 for ADC 1 and
    // 3, 1 for ADC 2 and 4) and the scale of its words.
    unsigned adcs[4];
    int groups[4];
    double scales[4];
    unsigned n = 0;
    for (unsigned a = 0; a < 4; ++a) {
        if (!(packet.enableSensor & (1u << a))) continue;
        const int g = (a == 0 || a == 2) ? 0 : 1;
        adcs[n] = a;
        groups[n] = g;
        scales[n++] = a < 2 ? ((config.adcInput >> g) & 1 ? sensor[g] : voltage[g]) : distance[g];
    }

    // Converter k's word as a value.
    const auto scaled = [&](uint16_t raw, unsigned k) {
        return counted ? double(raw) * scales[k] : double(int16_t(raw)) / 1000.0;
    };
    auto ringValue = [&](double value, uint16_t raw) {
        return counted ? int16_t(int32_t(value * 1000.0)) : int16_t(raw);
    };
    Batch batch;
    batch.values = std::move(m_spareValues);
    // Every instant gives one value per enabled converter: total in all.
    batch.values.resize(total);
    double* out = batch.values.data();
    if (PlainStream(adcs, groups, n, ready, pointStream, recording, distanceRing0)) {
        // Each value is its word scaled, at its converter's place in the delivery order.
        unsigned place[4];
        for (unsigned k = 0; k < n; ++k) place[k] = DeliveryPlace(packet.enableSensor, adcs[k]);
        for (unsigned i = 0; i < packet.instants; ++i, out += n)
            for (unsigned k = 0; k < n; ++k) out[place[k]] = scaled(packet.Sample(i, k), k);
    } else {
        for (unsigned i = 0; i < packet.instants; ++i) {
            double value[4] = {};
            for (unsigned k = 0; k < n; ++k) {
                const unsigned a = adcs[k];
                const int g = groups[k];
                const uint16_t raw = packet.Sample(i, k);
                if (!ready[g] && (a < 2 || !pointStream)) {
                    value[a] = 0.0;
                    if (m_channel->RingWritable(g)) m_channel->RingPut(g, 0);
                    continue;
                }
                value[a] = scaled(raw, k);
                const bool ringTakes = recording[g] && (a != 2 || distanceRing0);
                if (ringTakes && m_channel->RingWritable(g)) m_channel->RingPut(g, ringValue(value[a], raw));
            }
            // Delivery order: ADC 1, ADC 3, ADC 2, ADC 4.
            for (unsigned a : {0u, 2u, 1u, 3u})
                if (packet.enableSensor & (1u << a)) *out++ = value[a];
        }
    }

    for (int g = 0; g < 2; ++g)
        m_bSensorMissing[g] = ((config.adcInput >> g) & 1) && !(packet.enableSensor & (0x10 << g)) ? 1 : 0;
    batch.inputs = uint8_t(m_nCurrentInputs);

    if (m_bDebugDecode) DebugDecodeData(packet);

    {
        std::lock_guard lock(m_historyLock);
        if (m_bHistoryOn && m_pHistory && m_pHistory->collecting == 1) {
            m_pHistory->sets.push_back(stSerialADCData{batch.values, batch.inputs});
            m_pHistory->count += uint32_t(batch.values.size());
            while (m_pHistory->count > stSampleHistory::kMaxValues && !m_pHistory->sets.empty()) {
                m_pHistory->count -= uint32_t(m_pHistory->sets.front().values.size());
                m_pHistory->sets.pop_front();
            }
        }
    }
    m_qBatches.push_back(std::move(batch));
}

void CDeviceVexum::DecodeConfigReply(const uint8_t* frame, uint16_t length) {
    if (length < DAQ_FRAME_MIN) return;
    const size_t payload = size_t(length) - DAQ_FRAME_MIN;
    // The block has 25 bytes; a longer reply is not the box's block.
    if (payload > DAQ_CONFIG_SIZE) {
        DebugLog(DAQ_LOG_SAMPLE_SIZE, "Vexum-DAQ: Config reply size incorrect");
        return;
    }
    const stDaqConfigBlock reply = stDaqConfigBlock::Decode(std::span(frame + DAQ_HEADER_SIZE, payload));
    if (m_bDebugDecode) DebugDecodeConfig(reply, false);

    {
        std::lock_guard lock(m_deviceLock);
        m_config.firmware = reply.firmware;
        m_config.protocol = reply.protocol;
        m_config.inputStatus = reply.inputStatus;
        m_config.outputStatus = reply.outputStatus;
        m_config.sampleRate = reply.sampleRate;
    }
    m_channel->OnBoxReply(reply.firmware, reply.sampleRate, reply.distanceRange, m_nUnitMode);
    if (!m_bAwaitingReply) return;
    LoadConfigFromBlock();
    SendConfig();
    // A box that was away may have been switched off: it knows nothing of the word.
    if (m_bResendWord.exchange(false)) SendOutputs();
    m_bAwaitingReply = false;
    // The box answered: also when it came after the start, its samples are the logic's.
    m_bNotStarted = 0;
}

void CDeviceVexum::RunPointStream(stPointStreamRequest& p) {
    if (p.resetRequest) {
        p.resetRequest = 0;
        p.repeat = 0;
        p.toSend = 0;
        m_nRunCounter = 0;
        m_pendingPoints.clear();
    }
    if (p.threshold > 0.0 && m_nRunCounter < p.runLength) {
        const int start = p.triggerValue == 1 ? 1 : p.triggerValue == 2 ? 2 : 0;
        const int step = p.triggerValue == 2 ? 3 : 2;
        for (int i = start; i < m_nSampleCount; i += step)
            m_nRunCounter = m_dSamples[i] > p.threshold ? uint16_t(m_nRunCounter + 1) : 0;
        m_nSampleCount = 0;
        return;
    }
    if (p.toSend > 0 && m_nSampleCount > 0) {
        const uint32_t n = std::min<uint32_t>(uint32_t(m_nSampleCount), p.toSend);
        double scale = 0.0;
        if (m_config.firmware != 0 && m_channel->DisplayScale(scale) && scale != 0.0) m_dPointScale = 1000.0 / scale;
        PointBlock block;
        block.inputs = uint8_t(m_nCurrentInputs);
        block.points.reserve(n);
        for (uint32_t i = 0; i < n; ++i) block.points.push_back(int16_t(int32_t(m_dSamples[i] * m_dPointScale)));
        m_pendingPoints.push_back(std::move(block));
        p.toSend -= n;
        p.sent += n;
        m_nSampleCount = 0;
    }
    if (!m_pendingPoints.empty()) SendPointBlocks();
    if (p.toSend == 0) {
        if (!p.repeat) {
            m_nRunCounter = 0;
        } else {
            m_channel->PushOutA(ModeNotice(MODE_INPUT_RESET_1, 0));
            p.toSend = p.perBurst;
        }
    }
    m_nSampleCount = 0;
}

void CDeviceVexum::SendPointBlocks() {
    const uint8_t mode = m_channel->MeasureMode();
    auto fresh = [mode] { return strivel::ByteWriter().U8(CMD_SAMPLE_BLOCK).U8(mode); };
    auto send = [this](const std::string& bytes) { m_channel->PushOutA(MakeCommand(bytes)); };
    strivel::ByteWriter w = fresh();
    for (const PointBlock& b : m_pendingPoints) {
        w.U8(b.inputs).U16BE(uint16_t(b.points.size()));
        for (int16_t v : b.points) w.I16LE(v);
        if (w.Size() > kPointBlockFlush) {
            send(w.Str());
            w = fresh();
        }
    }
    if (w.Size() > 2) send(w.Str());
    m_pendingPoints.clear();
}

void CDeviceVexum::ComputeScale(uint8_t channel) {
    if (channel > 1) return;
    if (m_config.firmware == 0) {
        m_dSensorScale[0] = m_dSensorScale[1] = 1.0;
        m_dVoltageScale[0] = m_dVoltageScale[1] = 1.0;
        return;
    }
    const double gain = DaqGainFactor(m_config.gain[channel]);
    m_dSensorScale[channel] = DAQ_SENSOR_SCALE / gain;
    m_dVoltageScale[channel] = DAQ_VOLTAGE_SCALE;
    m_dDistanceScale[channel] =
        ((m_config.distanceRange >> channel) & 1 ? DAQ_DISTANCE_SCALE_24 : DAQ_DISTANCE_SCALE_10) / gain;
}

bool CDeviceVexum::IsChannelReady(uint8_t channel) const {
    const uint8_t input = m_config.adcInput;
    auto ready = [&](int g) { return m_bSensorConnected[g] != 0 || !((input >> g) & 1); };
    if (channel == 0 || channel == 1) return ready(channel);
    if (channel < 0xFE) return true;
    if (channel > 0xFE) return true;
    return ready(0) && (m_nForceChannels < 2 || ready(1)) && (m_nForceChannels < 3 || m_bSensorConnected[2] != 0);
}

void CDeviceVexum::SendConfig() {
    std::lock_guard lock(m_deviceLock);
    SendConfigLocked();
}

void CDeviceVexum::SendConfigLocked() {
    const std::string frame = MakeConfigFrame(m_config);
    ComputeScale(0);
    ComputeScale(1);
    if (m_bDebugDecode) DebugDecodeConfig(m_config, true);
    WriteFrame(frame);
}

void CDeviceVexum::PollStatus() { WriteFrame(MakeStatusPoll()); }

void CDeviceVexum::SendOutputs() {
    std::lock_guard lock(m_deviceLock);
    SendOutputsLocked();
}

void CDeviceVexum::SendOutputsLocked() {
    if (m_bDebugDecode) DebugDecodeOutputs(m_nOutputWord);
    WriteFrame(MakeOutputFrame(m_nOutputWord));
}

void CDeviceVexum::SetOutputWord(uint16_t word) {
    std::lock_guard lock(m_deviceLock);
    m_nOutputWord = word;
}

uint16_t CDeviceVexum::OutputWord() const {
    std::lock_guard lock(m_deviceLock);
    return m_nOutputWord;
}

stDaqConfigBlock CDeviceVexum::Config() const {
    std::lock_guard lock(m_deviceLock);
    return m_config;
}

void CDeviceVexum::SetParameter(uint8_t id, uint8_t value) {
    switch (id) {
    case DEV_PARAM_DATA_SOURCE: {
        std::lock_guard lock(m_sourceLock);
        m_nSource = value;
        return;
    }
    case DEV_PARAM_OUTPUT_NOTIFY: {
        Session session(*this);
        m_bOutputNotify = value == 1 ? 1 : 0;
        if (!m_bOutputNotify) return;
        for (int i = 0; i < kDeviceOutputs; ++i)
            if (m_nOutputWord & (1 << i)) m_channel->PostToClients(ModeNotice(MODE_IO_OUTPUT, uint8_t(0x80 | (1 << i))));
        ReportInputs(m_nPrevInputs);
        return;
    }
    case DEV_PARAM_GAIN_ADC1:
    case DEV_PARAM_GAIN_ADC2: {
        std::lock_guard lock(m_deviceLock);
        m_config.gain[id - DEV_PARAM_GAIN_ADC1] = value;
        SendConfigLocked();
        return;
    }
    case DEV_PARAM_DISTANCE_RANGE: {
        std::lock_guard lock(m_deviceLock);
        if (value == m_config.distanceRange) return;
        m_config.distanceRange = value;
        SendConfigLocked();
        return;
    }
    case DEV_PARAM_COUPLING_ADC1:
    case DEV_PARAM_COUPLING_ADC2: {
        std::lock_guard lock(m_deviceLock);
        ApplyCoupling(id - DEV_PARAM_COUPLING_ADC1, value);
        return;
    }
    default:
        return;
    }
}

void CDeviceVexum::ApplyCoupling(int adc, uint8_t value) {
    const uint8_t bit = uint8_t(1 << adc);
    uint16_t& autoClamp = adc == 0 ? m_config.autoClampTime1 : m_config.autoClampTime2;
    if (value == 0) {
        if (!(m_config.acdc & bit)) return;
        m_config.acdc = uint8_t(m_config.acdc & ~bit);
        if (autoClamp == 10) autoClamp = 25;
    } else {
        if (m_config.acdc & bit) return;
        m_config.acdc = uint8_t(m_config.acdc | bit);
        if (autoClamp == 25) autoClamp = 10;
    }
    m_config.clampTime[0] = (m_config.acdc & 1) ? 10 : 25;
    m_config.clampTime[1] = (m_config.acdc & 2) ? 10 : 25;
    SendConfigLocked();
}

void CDeviceVexum::SetBaudRate(uint8_t which, int baud) {
    if (which == 0 && baud > 0) m_nBaudRate = uint32_t(baud);
}

bool CDeviceVexum::SwitchSource(uint8_t kind, uint8_t source, int baud) {
    if (kind != 6 || source == m_nAltSource) return false;
    // The device thread reads the source on every pass and decodes from the
    // port being closed here: the switch happens between two passes.
    std::lock_guard lock(m_sourceLock);
    if (source != 0) {
        m_nSavedSource = m_nSource;
        m_nSavedBaud = m_nBaudRate;
    }
    ClosePort();
    if (source != 0) {
        m_nSource = source;
        m_nBaudRate = uint32_t(baud);
    } else {
        m_nSource = m_nSavedSource;
        m_nBaudRate = m_nSavedBaud;
    }
    if (m_nSource != DEV_SOURCE_IPC) {
        // Nobody reads the player's frames on another source: its link ends,
        // and what it had sent goes, instead of piling up for good.
        StopIpcSource();
        CmdPtr unread;
        while (m_qIpc.try_dequeue(unread)) {}
    }
    Start(true);
    m_nAltSource = source;
    return true;
}

void CDeviceVexum::ResendConfig(int) { SendConfig(); }
