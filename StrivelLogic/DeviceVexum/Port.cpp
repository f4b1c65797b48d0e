// The link to the box: opening, the reader thread that cuts the received
// bytes into frames, writing, closing and reconnecting.

#include <thread>

#include "Platform/Trace.h"
#include "StrivelLogic/DeviceVexum/Device.h"

namespace {

constexpr auto kReconnectPause = std::chrono::milliseconds(250);
// The stop interrupts a waiting read; the limit is a safety net only.
constexpr auto kReadTimeout = std::chrono::milliseconds(1000);
constexpr auto kReaderJoin = std::chrono::milliseconds(1000);
constexpr auto kLockRetry = std::chrono::milliseconds(10);

}  // namespace

bool CDeviceVexum::PortOpen() const {
    std::lock_guard lock(m_portLock);
    return m_link != nullptr;
}

bool CDeviceVexum::ReaderRunning() const { return m_bReaderRunning.load(); }

bool CDeviceVexum::OpenPort() {
    std::lock_guard lock(m_portLock);
    return OpenPortLocked();
}

bool CDeviceVexum::OpenPortLocked() {
    if (m_link) return true;
    // A reader that is reopening a lost link gives way to this open.
    if (m_readerStop) ClosePortLocked();
    std::shared_ptr<IBoxLink> link = m_makeLink ? std::shared_ptr<IBoxLink>(m_makeLink(m_nBaudRate)) : nullptr;
    if (!link || !link->Open()) return false;
    StartReaderLocked(link);
    return true;
}

// A reader started without a link first reopens it.
void CDeviceVexum::StartReaderLocked(std::shared_ptr<IBoxLink> link) {
    // A reader of an earlier open has ended by now (closing joins it); collect it.
    m_reader.JoinFor(kReaderJoin);
    m_link = link;
    m_bPortStop = link ? 0 : 1;
    if (link) m_bLostReported = false;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    m_readerStop = stop;
    m_bReaderRunning = true;
    m_reader.Start("PortReadThread", [this, link, stop] {
        ReaderThread(link, stop);
        m_bReaderRunning = false;
    });
}

void CDeviceVexum::ClosePort() {
    std::lock_guard lock(m_portLock);
    ClosePortLocked();
}

// Never called on the reader thread: it reconnects in place instead.
void CDeviceVexum::ClosePortLocked() {
    m_bPortStop = 1;
    if (m_readerStop) m_readerStop->store(true);
    if (m_link) m_link->Interrupt();
    // The reader leaves its read at once; then the link is closed with its last owner.
    m_reader.JoinFor(kReaderJoin);
    m_link.reset();
    m_readerStop.reset();
}

void CDeviceVexum::WriteFrame(const std::string& frame) {
    std::unique_lock lock(m_portLock);
    // The reader is reopening the lost link: once the box is back it gets its
    // status poll, configuration and output word again.
    if (!m_link && m_bReaderRunning) return;
    if (m_link && m_link->Write(frame)) return;
    platform::DebugTrace("FT write failed");
    ClosePortLocked();
    std::this_thread::sleep_for(kReconnectPause);
    if (OpenPortLocked()) {
        if (m_link->Write(frame)) {
            OnLinkReopened();
            return;
        }
        ClosePortLocked();
    }
    // A box that is gone is reopened as soon as it is back.
    StartReaderLocked(nullptr);
    lock.unlock();
    ReportError();
}

void CDeviceVexum::ReaderThread(std::shared_ptr<IBoxLink> link, std::shared_ptr<std::atomic<bool>> stop) {
    FrameCutter cutter;
    std::vector<uint8_t> chunk(DAQ_READ_MAX);
    // The reader's own place in the frame queue, for the push of every frame.
    moodycamel::ProducerToken token(m_qFrames);
    const auto onFrame = [this, &token](std::string_view frame) { m_qFrames.enqueue(token, std::string(frame)); };
    const auto onFault = [this](FrameCutter::Fault fault) { OnCutterFault(fault); };
    if (!link && !ReconnectFromReader(link, *stop)) return;
    while (!stop->load()) {
        const int n = link->Read(chunk.data(), chunk.size(), kReadTimeout);
        if (stop->load()) break;
        if (n > 0) {
            cutter.Feed(chunk.data(), size_t(n), onFrame, onFault);
            continue;
        }
        if (n == 0) continue;
        DebugLog(DAQ_LOG_FTDI_ERROR, "FTDI read error");
        cutter.Reset();
        if (!ReconnectFromReader(link, *stop)) break;
    }
}

// Closes the failed link and opens it again for this same reader, every
// 250 ms for as long as the box is gone; the loss is reported when the first
// reopen fails. False only when the port is being closed.
bool CDeviceVexum::ReconnectFromReader(std::shared_ptr<IBoxLink>& link, const std::atomic<bool>& stop) {
    std::unique_lock lock(m_portLock, std::defer_lock);
    // Whoever holds the lock may be closing the port: then this reader just ends.
    const auto lockUnlessStopped = [&] {
        // Tried without a timed lock: the thread checker does not see the
        // clock-based lock the timed one takes, and so reports every access under it.
        while (!lock.try_lock()) {
            if (stop.load()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!stop.load()) return true;
        lock.unlock();
        return false;
    };
    if (!lockUnlessStopped()) return false;
    m_bPortStop = 1;
    if (link) link->Close();
    link.reset();
    m_link.reset();
    lock.unlock();
    for (bool first = true;; first = false) {
        for (auto slept = std::chrono::milliseconds(0); slept < kReconnectPause; slept += kLockRetry) {
            if (stop.load()) return false;
            std::this_thread::sleep_for(kLockRetry);
        }
        if (!lockUnlessStopped()) return false;
        std::shared_ptr<IBoxLink> fresh = m_makeLink ? std::shared_ptr<IBoxLink>(m_makeLink(m_nBaudRate)) : nullptr;
        if (fresh && fresh->Open()) {
            m_link = link = fresh;
            m_bPortStop = 0;
            lock.unlock();
            OnLinkReopened();
            return true;
        }
        lock.unlock();
        if (first) ReportError();
    }
}

// The box may have been switched off meanwhile: it is polled, and on its
// answer configured and sent the output word, as at the first start.
void CDeviceVexum::OnLinkReopened() {
    m_bLostReported = false;
    m_bLinkLost = false;
    m_bAwaitingReply = true;
    m_bResendWord = true;
    m_bPollNow = true;
    platform::DebugTrace("Vexum DAQ: link reopened");
}

void CDeviceVexum::OnCutterFault(FrameCutter::Fault fault) {
    switch (fault) {
    case FrameCutter::Fault::ShortLength:
        platform::DebugTrace("\nMessage size < 7");
        DebugLog(DAQ_LOG_SHORT_FRAME, "Msg - size under 7");
        break;
    case FrameCutter::Fault::LongLength:
        DebugLog(DAQ_LOG_LONG_FRAME, "Msg - size over maximum");
        break;
    case FrameCutter::Fault::NoEnd:
        DebugLog(DAQ_LOG_NO_END, "Msg - Missing end char");
        break;
    case FrameCutter::Fault::BadChecksum:
        DebugLog(DAQ_LOG_BAD_CHECKSUM, "Msg - Checksum is bad");
        break;
    }
}
