/*
 * Runs the firmware update over a link as request and answer: Ask sends a frame, and Await cuts
 * the incoming bytes into frames until one satisfies the request's match. UpdateBoxFirmware fixes
 * the order: configuration block, version, converters off, transfer. A failed read or write sets
 * m_bLinkFailed, which is not cleared again and stops further sends and waits, so a new attempt
 * needs a new CFirmwareExchange.
 */
#include "Modules/AutoMaker/FirmwareExchange.h"

#include <deque>
#include <span>

#include "Platform/Trace.h"
#include "Shared/Contracts/AutoMaker.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t kReadChunk = 4096;

std::span<const uint8_t> Bytes(std::string_view frame) {
    return {reinterpret_cast<const uint8_t*>(frame.data()), frame.size()};
}

bool IsConfigReply(std::string_view frame) {
    return frame.size() >= DAQ_FRAME_MIN && uint8_t(frame[1]) == DAQ_CMD_CONFIG;
}

// Call only on a frame that IsConfigReply accepted: its size check keeps the subtraction here from
// wrapping below zero.
stDaqConfigBlock ConfigOf(std::string_view frame) {
    return stDaqConfigBlock::Decode(Bytes(frame).subspan(DAQ_HEADER_SIZE, frame.size() - DAQ_FRAME_MIN));
}

void Trace(const std::string& text) { platform::DebugTrace("AutoMaker: " + text); }

}  // namespace

CFirmwareExchange::CFirmwareExchange(IBoxLink& link, FirmwareTimings timings) : m_link(link), m_timings(timings) {}

// The limit covers the whole wait, not each read, so a stream of unrelated frames cannot prolong
// it.
std::optional<std::string> CFirmwareExchange::Await(const Match& match, milliseconds limit) {
    // Frames that are not the awaited answer (sample packets still on the
    // line, a late answer to an earlier request) are passed over.
    std::deque<std::string> frames;
    // Copied into strings because the frames are matched only after Feed has returned.
    const auto onFrame = [&](std::string_view f) { frames.emplace_back(f); };
    const auto onFault = [](FrameCutter::Fault) {};
    const auto end = Clock::now() + limit;
    uint8_t buffer[kReadChunk];
    while (!m_bLinkFailed) {
        // Queued frames are tested before the clock, so an answer that came with the last read
        // still counts when the time has just run out.
        while (!frames.empty()) {
            std::string f = std::move(frames.front());
            frames.pop_front();
            if (match(f)) {
                // What came behind the answer belongs to nothing asked yet.
                return f;
            }
        }
        // The cast drops fractions of a millisecond: with 0.4 ms left the wait ends here, and Read
        // gets a limit of at least 1 ms.
        const auto left = std::chrono::duration_cast<milliseconds>(end - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        const int n = m_link.Read(buffer, sizeof buffer, left);
        if (n < 0) {
            Trace("the link to the box failed");
            m_bLinkFailed = true;
            return std::nullopt;
        }
        // The cutter is a member, so its state carries over from one wait to the next. A read of 0
        // bytes just leads back to the time check.
        if (n > 0) m_cutter.Feed(buffer, size_t(n), onFrame, onFault);
    }
    return std::nullopt;
}

// An unanswered request takes about tries x reply: two sends at 500 ms each make one second. A
// link failure ends it early.
std::optional<std::string> CFirmwareExchange::Ask(const std::string& frame, const Match& match, int tries) {
    for (int i = 0; i < tries && !m_bLinkFailed; ++i) {
        if (!m_link.Write(frame)) {
            Trace("cannot write to the box");
            m_bLinkFailed = true;
            return std::nullopt;
        }
        if (auto answer = Await(match, m_timings.reply)) return answer;
    }
    return std::nullopt;
}

// Sends once and leaves repeating to the caller. Both op and number must agree, so a late answer
// for record 4 is not taken for record 5. The status is not part of the match, which lets the
// caller see a refusal.
std::optional<FirmwareAck> CFirmwareExchange::AskAck(const std::string& frame, uint8_t op, uint32_t number) {
    const auto answer = Ask(
        frame,
        [&](std::string_view f) {
            const auto ack = ReadFirmwareAck(f);
            return ack && ack->op == op && ack->number == number;
        },
        1);
    if (!answer) return std::nullopt;
    return ReadFirmwareAck(*answer);
}

std::optional<stDaqConfigBlock> CFirmwareExchange::Connect() {
    const auto answer = Ask(MakeStatusPoll(), IsConfigReply, m_timings.tries);
    if (!answer) return std::nullopt;
    return ConfigOf(*answer);
}

std::optional<FirmwareVersionReply> CFirmwareExchange::QueryVersion() {
    const auto answer = Ask(
        MakeFirmwareVersionQuery(), [](std::string_view f) { return ReadFirmwareVersionReply(f).has_value(); },
        m_timings.tries);
    if (!answer) return std::nullopt;
    return ReadFirmwareVersionReply(*answer);
}

// Works on a copy, so the other fields go back as the box reported them. Only the low four bits of
// the reply's adcEnable must be 0: a reply of 0x10 counts as off, while one of 0x01 is passed over
// and the wait goes on.
bool CFirmwareExchange::DisableAdc(stDaqConfigBlock block) {
    block.adcEnable = 0;
    return Ask(
               MakeConfigFrame(block),
               [](std::string_view f) { return IsConfigReply(f) && (ConfigOf(f).adcEnable & 0x0F) == 0; },
               m_timings.tries)
        .has_value();
}

uint8_t CFirmwareExchange::Transfer(const srec::Image& image, uint8_t version) {
    const uint32_t records = uint32_t(image.records.size());
    uint32_t bytes = 0, crc = 0;
    // Totals over the same bytes that are sent below. Each record's checksum seeds the next, so
    // the result depends on the order of the records.
    for (const srec::Record& r : image.records) {
        bytes += uint32_t(r.bytes.size());
        crc = FirmwareCrc32(r.bytes, crc);
    }

    const auto begin = AskAck(MakeFirmwareBegin(version, records, bytes), DAQ_FW_BEGIN, 0);
    if (!begin || begin->status != FirmwareStatus::Ok) {
        Trace(begin ? "the box refused the image (status " + std::to_string(int(begin->status)) + ")"
                    : "no answer to the start of the image");
        return FIRMWARE_TRANSFER_FAILED;
    }

    for (uint32_t i = 0; i < records; ++i) {
        const std::string frame = MakeFirmwareRecord(i, image.records[i].bytes);
        std::optional<FirmwareAck> ack;
        // A record spoilt on the line is sent again; one the box refuses for
        // another reason ends the transfer.
        for (int t = 0; t < m_timings.tries && !m_bLinkFailed; ++t) {
            // No answer and BadRecord both lead to another send; any other status ends the loop.
            // After the last try `ack` may be empty or still BadRecord, and the check below
            // handles both.
            ack = AskAck(frame, DAQ_FW_RECORD, i);
            if (ack && ack->status != FirmwareStatus::BadRecord) break;
        }
        if (!ack || ack->status != FirmwareStatus::Ok) {
            Trace("record " + std::to_string(i) + " was not acknowledged" +
                  (ack ? " (status " + std::to_string(int(ack->status)) + ")" : ""));
            return FIRMWARE_TRANSFER_FAILED;
        }
    }

    // The end is acknowledged under the record count: with three records, numbered 0 to 2, the
    // awaited number is 3.
    const auto end = AskAck(MakeFirmwareEnd(records, crc), DAQ_FW_END, records);
    if (!end || end->status != FirmwareStatus::Ok) {
        Trace(end ? "the box did not verify the image (status " + std::to_string(int(end->status)) + ")"
                  : "no answer to the end of the image");
        return FIRMWARE_VERIFY_FAILED;
    }

    // The box restarts on its new image and answers again when it is up.
    const auto until = Clock::now() + m_timings.restart;
    // Each pass sends one query and waits up to the reply time, so by default a silent box is
    // asked about ten times in 5 s. The last wait may overrun the limit by one reply time.
    while (!m_bLinkFailed && Clock::now() < until) {
        const auto answer = Ask(
            MakeFirmwareVersionQuery(), [](std::string_view f) { return ReadFirmwareVersionReply(f).has_value(); }, 1);
        if (!answer) continue;
        const auto reply = ReadFirmwareVersionReply(*answer);
        // The first version reply decides: a different number fails at once, without another
        // query.
        if (reply->version == version) return FIRMWARE_UPDATED;
        Trace("the box came back with version " + std::to_string(reply->version) + ", not " + std::to_string(version));
        return FIRMWARE_VERIFY_FAILED;
    }
    Trace("the box did not come back after the image");
    return FIRMWARE_VERIFY_FAILED;
}

uint8_t UpdateBoxFirmware(IBoxLink& link, const srec::Image& image, uint8_t version, FirmwareTimings timings) {
    CFirmwareExchange box(link, timings);
    const auto block = box.Connect();
    if (!block) return FIRMWARE_NO_CONNECTION;
    const auto current = box.QueryVersion();
    if (!current) return FIRMWARE_NO_VERSION;
    Trace("box firmware " + std::to_string(current->version) + ", file " + std::to_string(version));
    // Only equality stops the run, before the converters are touched; a file with a lower number
    // than the box's is sent too.
    if (current->version == version) return FIRMWARE_CURRENT;
    if (!box.DisableAdc(*block)) return FIRMWARE_ADC_NOT_DISABLED;
    return box.Transfer(image, version);
}
