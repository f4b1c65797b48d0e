// The device debug log with its error counters, the raw data dump, the
// lost-link report and the decoding of frames for the debugger output.

#include <ctime>

#include "Platform/LocalTime.h"
#include "Platform/Trace.h"
#include "Shared/Cmd/Vocabulary.h"
#include "StrivelLogic/DeviceVexum/Device.h"

namespace {

// The device record's error counter (1-8) that a log code adds to; 0 = none.
int CounterOf(uint8_t code) {
    // DAQ_LOG_FTDI_ERROR has no case, so it gets 0 like an unknown code, and DebugLog still passes
    // that 0 on.
    switch (code) {
    case DAQ_LOG_SHORT_FRAME: return 1;
    case DAQ_LOG_LONG_FRAME: return 2;
    case DAQ_LOG_BAD_CHECKSUM: return 3;
    case DAQ_LOG_NO_END: return 4;
    case DAQ_LOG_SEQUENCE_GAP: return 5;
    case DAQ_LOG_SAMPLE_SIZE: return 6;
    case DAQ_LOG_ADC_MISMATCH: return 7;
    case DAQ_LOG_OTHER: return 8;
    default: return 0;
    }
}

// `format` must take exactly one unsigned; snprintf cuts a result longer than 63 characters
// instead of overrunning the buffer.
std::string Format(const char* format, unsigned value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

// Counting and tracing happen whether or not the file is open. One lock spans it all, so entries
// from different threads cannot interleave and CloseDebugFile cannot close the file between the
// check and the writes.
void CDeviceVexum::DebugLog(uint8_t code, const std::string& text) {
    std::lock_guard lock(m_logLock);
    if (code != DAQ_LOG_INFO) m_channel->CountDeviceError(CounterOf(code));
    platform::DebugTrace(text);
    if (!m_debugFile) return;
    // Plain local time: the C library already applies daylight saving.
    const std::tm local = platform::LocalCalendar(platform::NowSeconds());
    // The stamp is 13 characters plus the terminator, which fits. Its leading newline starts each
    // entry on its own line, as nothing is written after the text.
    char stamp[16];
    const size_t n = std::strftime(stamp, sizeof stamp, "\n%d %H:%M:%S ", &local);
    std::fwrite(stamp, 1, n, m_debugFile);
    std::fwrite(text.data(), 1, text.size(), m_debugFile);
    // Flushed per entry, so the log is not left in the buffer if the program dies.
    std::fflush(m_debugFile);
}

void CDeviceVexum::OpenDebugFile() {
    std::lock_guard lock(m_logLock);
    if (m_debugFile) return;
    // Appends to earlier logs. If the open fails the pointer stays null, and DebugLog carries on
    // without the file.
    m_debugFile = std::fopen((m_debugFolder / kDebugLogName).c_str(), "a");
}

void CDeviceVexum::CloseDebugFile() {
    std::lock_guard lock(m_logLock);
    if (m_debugFile) std::fclose(m_debugFile);
    m_debugFile = nullptr;
}

void CDeviceVexum::SetDebugLog(int flags) {
    {
        // The history lock ends with this block, before the log lock is taken below, so the two
        // are never nested here.
        std::lock_guard lock(m_historyLock);
        CDeviceBase::SetDebugLog(flags);
    }
    // Bit 1 alone decides about the file: flags 3 opens it, flags 1 closes it.
    if (flags & 2) OpenDebugFile();
    else CloseDebugFile();
}

// Writes the history as value pairs with the set's input byte, holding the history lock until the
// file is closed. Collecting is off meanwhile and is switched on at the end even if the file could
// not be written.
void CDeviceVexum::StartDataDump() {
    std::lock_guard lock(m_historyLock);
    if (!m_pHistory) return;
    stSampleHistory& h = *m_pHistory;
    h.collecting = 0;
    const auto path = m_settingsFolder / ("DAQData" + std::to_string(unsigned(h.fileCounter)) + ".csv");
    if (std::FILE* f = std::fopen(path.c_str(), "w")) {
        for (const stSerialADCData& set : h.sets) {
            const size_t count = set.values.size();
            // Comparing k + 1 keeps an empty set from wrapping below zero. Five values give rows
            // for 0-1 and 2-3, and the fifth goes to the line after the loop.
            for (size_t k = 0; k + 1 < count; k += 2)
                std::fprintf(f, "%.5f, %.5f, %u\n", set.values[k], set.values[k + 1], unsigned(set.inputs));
            // An odd last value keeps its own line, its pair column left empty.
            if (count % 2) std::fprintf(f, "%.5f, , %u\n", set.values[count - 1], unsigned(set.inputs));
        }
        // Closing writes out the rows still buffered, so a full disk may show only here.
        if (std::fclose(f) != 0) platform::DebugTrace("Vexum DAQ: writing " + path.string() + " failed");
    } else {
        platform::DebugTrace("Vexum DAQ: cannot open " + path.string());
    }
    // Advances after a failure too, so the next dump tries another name.
    ++h.fileCounter;
    h.collecting = 1;
}

// Once per loss of the link: it is reported again only after a reopen succeeded.
void CDeviceVexum::ReportError() {
    // Set before the early returns, so the loss is known even with no command queue.
    m_bLinkLost = true;
    if (!m_pqCommands) return;
    // The exchange lets one of several concurrent callers send the notice. It comes after the
    // queue check, so a call without a queue does not use up the report.
    if (m_bLostReported.exchange(true)) return;
    m_pqCommands->enqueue(MakeCommand(CCmdRequest(REQ_ECHO).Serialize()));
}

void CDeviceVexum::DebugDecodeConfig(const stDaqConfigBlock& b, bool sent) {
    std::string t = sent ? "\n\nConfig Sent - CmdID 'C'" : "\n\nConfig Received - CmdID 'C'";
    t += Format("\nFirmware %u", b.firmware) + Format("\nProtocol %u", b.protocol);
    t += "\nInput Status";
    // Bit 0 prints as input 1: a status of 5 gives 1-H 2-L 3-H 4-L.
    for (unsigned i = 0; i < 4; ++i) t += Format(" %u-", i + 1) + ((b.inputStatus >> i) & 1 ? "H" : "L");
    t += "\nOutput Status";
    for (unsigned i = 0; i < 6; ++i) t += Format(" %u-", i + 1) + ((b.outputStatus >> i) & 1 ? "H" : "L");
    t += Format("\nSample rate %u", b.sampleRate);
    t += "\nADC Enabled";
    for (unsigned i = 0; i < 4; ++i)
        if ((b.adcEnable >> i) & 1) t += Format(" %u", i + 1);
    t += "\nAD/DC Mode";
    t += (b.acdc & 1) ? " 1-DC" : " 1-AC";
    t += (b.acdc & 2) ? " 2-DC" : " 2-AC";
    t += "\nInverted";
    t += (b.inverted & 1) ? " 1-NI" : " 1-I";
    t += (b.inverted & 2) ? " 2-NI" : " 2-I";
    t += Format("\nClamp time ADC 1 %ums", b.clampTime[0]) + Format("\nClamp time ADC 2 %ums", b.clampTime[1]);
    t += Format("\nGain ADC 1 - %u", b.gain[0]) + Format("\nGain ADC 2 - %u", b.gain[1]);
    t += "\nADC Input";
    t += (b.adcInput & 1) ? " 1-Sensor" : " 1-Voltage";
    t += (b.adcInput & 2) ? " 2-Sensor" : " 2-Voltage";
    auto autoClamp = [&](unsigned adc, uint8_t byte, uint16_t duration) {
        t += Format("\nAuto clamp ADC %u ", adc);
        int input = -1;
        // The lowest set bit of the four wins. Byte 0x14 prints Input 3 and Rising, from bits 2
        // and 4; with no input bit it prints Disabled, still followed by edge and duration.
        for (int i = 0; i < 4 && input < 0; ++i)
            if ((byte >> i) & 1) input = i;
        t += input < 0 ? std::string("Disabled") : Format("Input %u", unsigned(input + 1));
        t += (byte & 0x10) ? " - Rising" : " - Falling";
        t += Format(" - Duration %ums", duration);
    };
    autoClamp(1, b.autoClamp1, b.autoClampTime1);
    autoClamp(2, b.autoClamp2, b.autoClampTime2);
    t += std::string("\nDistance Range ADC 3 ") + ((b.distanceRange & 1) ? "0-24" : "0-10");
    t += std::string("\nDistance Range ADC 4 ") + ((b.distanceRange & 2) ? "0-24" : "0-10");
    t += "\n\n";
    platform::DebugTrace(t);
}

void CDeviceVexum::DebugDecodeData(const stDaqDataPacket& p) {
    // Only a change in either byte is traced, which keeps a steady stream of packets from flooding
    // the output.
    if (p.enableSensor == m_nLastDecodedEnable && p.inputs == m_nLastDecodedInputs) return;
    m_nLastDecodedEnable = p.enableSensor;
    m_nLastDecodedInputs = p.inputs;
    std::string t = "\n\nADC Data Received - CmdID 'D'";
    t += "\nADC Enabled ";
    for (unsigned i = 0; i < 4; ++i)
        if ((p.enableSensor >> i) & 1) t += Format(" %u", i + 1);
    t += "\nSensor Connected ";
    for (unsigned i = 0; i < 4; ++i)
        if ((p.enableSensor >> (4 + i)) & 1) t += Format(" %u", i + 1);
    t += "\nInputs ";
    for (unsigned i = 0; i < 4; ++i)
        if ((p.inputs >> i) & 1) t += Format(" %u", i + 1);
    t += "\nClamp Status";
    if (p.inputs & 0x10) t += " 1 - High";
    if (p.inputs & 0x20) t += " 2 - High";
    platform::DebugTrace(t);
}

void CDeviceVexum::DebugDecodeOutputs(uint16_t word) {
    std::string t = "\n\nSet Output - CmdID 'O'";
    t += "\nOutput ";
    // Lists set bits only, so word 5 prints 1 3 and word 0 leaves every heading empty.
    for (unsigned i = 0; i < 6; ++i)
        if ((word >> i) & 1) t += Format(" %u", i + 1);
    t += "\nClamp auto toggle ";
    if (word & DAQ_OUT_CLAMP_TOGGLE_1) t += " 1";
    if (word & DAQ_OUT_CLAMP_TOGGLE_2) t += " 2";
    t += "\nClamp ON ";
    if (word & DAQ_OUT_CLAMP_ON_1) t += " 1";
    if (word & DAQ_OUT_CLAMP_ON_2) t += " 2";
    platform::DebugTrace(t);
}
