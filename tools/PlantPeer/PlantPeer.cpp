/*
 * Runs a TCP listener and one accepted client on a thread of its own, while callers send, wait and
 * inspect from other threads. Run accepts the client, cuts its bytes into records, stores the good
 * ones and hands each to the callback. m_Mutex guards the client, the records, the drop flag and
 * the callback, and m_Changed wakes the waiting methods whenever one of the first three changes.
 * Records are only ever appended, so an index into them stays valid for later waits. Two free
 * functions turn records into hexadecimal text and back.
 */
#include "tools/PlantPeer/PlantPeer.h"

#include <cctype>
#include <cstdio>

using namespace std::chrono_literals;

bool PlantPeer::Start(uint16_t port, const std::string& bindAddress) {
    m_Listener = platform::TcpListen(port, 4, bindAddress);
    if (!m_Listener) return false;
    // Read back from the socket because port 0 lets the system choose one.
    m_nPort = platform::LocalPort(m_Listener);
    m_Stop.Reset();
    m_Thread.Start("PlantPeer", [this] { Run(); });
    return true;
}

// The thread uses the listener without the lock, so it has to be joined before the sockets are
// closed.
void PlantPeer::Stop() {
    m_Stop.Request();
    m_Thread.Join();
    std::lock_guard lock(m_Mutex);
    m_Client.Close();
    m_Listener.Close();
}

bool PlantPeer::WaitConnected(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_Mutex);
    return m_Changed.wait_for(lock, limit, [this] { return m_Client.Valid(); });
}

bool PlantPeer::Send(const std::string& record) { return SendRaw(plant::Encode(record)); }

bool PlantPeer::SendRaw(const std::string& bytes) {
    // Holding the lock for the whole send keeps frames of several senders from mixing and keeps
    // Run from closing the client meanwhile.
    std::lock_guard lock(m_Mutex);
    if (!m_Client || bytes.empty()) return false;
    return platform::SendAll(m_Client, bytes.data(), bytes.size(), 2000ms) == platform::SendStatus::Ok;
}

// Only raises a flag, because closing is left to Run, which may be reading from the descriptor.
// Run looks at the flag on each pass, clears it and notifies; the wait here gives up after 60
// seconds.
void PlantPeer::DropClient() {
    std::unique_lock lock(m_Mutex);
    m_bDrop = true;
    m_Changed.wait_for(lock, 60s, [this] { return !m_bDrop; });
}

std::vector<std::string> PlantPeer::Received() {
    std::lock_guard lock(m_Mutex);
    return m_Received;
}

std::optional<std::string> PlantPeer::WaitFor(const std::function<bool(const std::string&)>& match,
                                              std::chrono::milliseconds limit, size_t from, size_t* index) {
    std::unique_lock lock(m_Mutex);
    std::optional<std::string> found;
    // The predicate runs at once and again on each wake, scanning from `from` every time. match is
    // called with m_Mutex held, so it must not call this object's locking methods. On a timeout
    // *index is left as it was; to find the next match, pass the found index + 1 as `from`.
    m_Changed.wait_for(lock, limit, [&] {
        for (size_t i = from; i < m_Received.size(); ++i) {
            if (!match(m_Received[i])) continue;
            found = m_Received[i];
            if (index) *index = i;
            return true;
        }
        return false;
    });
    return found;
}

std::optional<std::string> PlantPeer::WaitForCode(uint8_t code, std::chrono::milliseconds limit, size_t from,
                                                  size_t* index) {
    // Where char is signed, byte 0x90 would read as -112 and not equal code 144; the cast prevents
    // that.
    return WaitFor([code](const std::string& r) { return !r.empty() && uint8_t(r[0]) == code; }, limit, from, index);
}

uint64_t PlantPeer::BadFrames() {
    std::lock_guard lock(m_Mutex);
    return m_nBadFrames;
}

void PlantPeer::OnRecord(std::function<void(const std::string&)> callback) {
    std::lock_guard lock(m_Mutex);
    m_OnRecord = std::move(callback);
}

void PlantPeer::Run() {
    plant::FrameCutter cutter;
    std::string chunk(64 * 1024, '\0');
    while (!m_Stop.Requested()) {
        {
            std::lock_guard lock(m_Mutex);
            if (m_bDrop) {
                m_Client.Close();
                m_bDrop = false;
                m_Changed.notify_all();
            }
        }
        int fd = -1;
        {
            std::lock_guard lock(m_Mutex);
            fd = m_Client.Fd();
        }
        if (fd < 0) {
            if (!platform::WaitReadable(m_Listener, 20ms)) continue;
            platform::Socket client = platform::Accept(m_Listener);
            if (!client) continue;
            // A fresh cutter, so that half a frame left by the previous client is not joined to
            // the first bytes of this one.
            cutter = plant::FrameCutter();
            std::lock_guard lock(m_Mutex);
            m_Client = std::move(client);
            m_Changed.notify_all();
            continue;
        }
        // Only this thread closes the client, so its descriptor stays valid here.
        platform::IoResult got;
        {
            // Borrows the descriptor to wait and read without the lock, so Send is not held up.
            // Release must come before the end of the block, or view would close a descriptor that
            // m_Client still owns.
            platform::Socket view(fd);
            const bool readable = platform::WaitReadable(view, 20ms);
            if (readable) got = platform::Recv(view, chunk.data(), chunk.size());
            view.Release();
            if (!readable) continue;
        }
        if (got.WouldBlock()) continue;
        if (!got.Ok()) {
            std::lock_guard lock(m_Mutex);
            m_Client.Close();
            m_Changed.notify_all();
            continue;
        }
        cutter.Append(std::string_view(chunk.data(), size_t(got.bytes)));
        std::string record;
        // One read can complete several frames or none, so the cutter is emptied until it needs
        // more bytes. A frame with a bad check is counted but neither stored nor passed on.
        for (auto r = cutter.Next(record); r != plant::FrameCutter::Result::NeedMore; r = cutter.Next(record)) {
            std::function<void(const std::string&)> callback;
            {
                std::lock_guard lock(m_Mutex);
                if (r == plant::FrameCutter::Result::BadCheck) {
                    ++m_nBadFrames;
                    continue;
                }
                m_Received.push_back(record);
                // Copied under the lock and called after it is let go, so the callback may itself
                // call Send or Received.
                callback = m_OnRecord;
                m_Changed.notify_all();
            }
            if (callback) callback(record);
        }
    }
}

std::string HexText(const std::string& bytes) {
    std::string out;
    char two[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The cast to uint8_t stops a negative char from being widened to eight digits, which
        // would not fit the buffer.
        std::snprintf(two, sizeof two, "%02x", unsigned(uint8_t(bytes[i])));
        if (i) out.push_back(' ');
        out += two;
    }
    return out;
}

// high holds the first digit of a pair, or -1 between pairs. For "1e" it becomes 1, then 1 << 4 |
// 14 gives byte 30. A blank inside a pair ("2 4") or a lone last digit ("24 0") is refused, while
// empty text gives an empty record.
std::optional<std::string> ParseHex(const std::string& text) {
    std::string out;
    int high = -1;
    for (char c : text) {
        if (std::isspace(uint8_t(c))) {
            if (high >= 0) return std::nullopt;
            continue;
        }
        if (!std::isxdigit(uint8_t(c))) return std::nullopt;
        const int v = std::isdigit(uint8_t(c)) ? c - '0' : std::tolower(uint8_t(c)) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(char(high << 4 | v));
            high = -1;
        }
    }
    if (high >= 0) return std::nullopt;
    return out;
}
