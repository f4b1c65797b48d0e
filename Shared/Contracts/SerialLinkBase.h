#pragma once

// The serial-port module (SerialLink.so): one client object per open relay.
// The document owns the client (it deletes it); the client's reader thread
// hands every batch of received bytes to its owner. Slots the document does
// not call are kept so that the order stays fixed.

#include <cstddef>
#include <cstdint>
#include <string>

// The receiving side of the relay, the document's part that the client calls.
class CSerialCommDoc {
public:
    virtual ~CSerialCommDoc() = default;
    // Bytes from the port, on the client's reader thread.
    virtual void OnSerialReceive(std::string bytes) = 0;
};

class CLocalCommBase {
public:
    // Closes the port (the reader thread has ended when it returns).
    virtual ~CLocalCommBase() = default;
    // Opens a port by its name ("COM1"); false when it does not open.
    virtual bool Open(const std::string& port) = 0;
    // Ends the reader thread and closes the port; after it returns the owner is never called.
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Writes every byte; false when the port is closed or the write failed.
    virtual bool Send(const std::string& bytes) = 0;
    virtual void Reserved6() {}
    // Numbers of the ports present (1 to 255), at most `capacity` of them, into
    // `numbers`; how many it wrote.
    virtual size_t ListPorts(uint8_t* numbers, size_t capacity) {
        (void)numbers;
        (void)capacity;
        return 0;
    }
    // Takes effect at the next Open.
    virtual void SetBaudRate(uint32_t baud) = 0;

    // Receives the batches of the reader thread; set before Open.
    CSerialCommDoc* m_pOwner = nullptr;
};

using GetLocalCommFn = CLocalCommBase*();
inline constexpr const char* kSerialLinkModule = "SerialLink";
inline constexpr const char* kGetLocalComm = "GetLocalComm";
