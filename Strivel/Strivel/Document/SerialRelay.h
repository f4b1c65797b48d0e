#pragma once

// The serial relay of the operator document: an outside device on a serial
// port follows the unit. The document copies records to the port in relay
// frames and answers the device's few requests. Both directions use
//
//   offset 0    start byte 0x02
//   offset 1    L, the whole frame's length, 4 bytes big-endian
//   offset 5    L again
//   offset 9    the carried serialisation (its code byte, then the rest)
//
// with no check byte and no end byte.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/Module.h"
#include "Shared/Cmd/CmdBase.h"
#include "Shared/Contracts/SerialLinkBase.h"
#include "Shared/Records/ObjConfig.h"

class CObjConfigDevice;
class CObjConfigGUI;

namespace relay {

inline constexpr uint8_t kStartByte = 0x02;
inline constexpr size_t kHeaderLength = 9;
inline constexpr size_t kMinFrameLength = kHeaderLength + 1;
// Requests are a few hundred bytes at most; a length beyond this is no frame.
inline constexpr size_t kMaxFrameLength = 64 * 1024;
inline constexpr uint32_t kBaudRate = 115200;
inline constexpr const char* kPort = "COM1";
// Raw frames from this size on leave in pieces, with a pause after each.
inline constexpr size_t kPacedFrom = 4000;
inline constexpr size_t kPieceSize = 2000;
inline constexpr int kPiecePauseMs = 100;
inline constexpr size_t kDisplayBlockMax = 161;

// The frame around a serialisation.
std::string Encode(std::string_view serialized);

}  // namespace relay

// What the relay needs of the document.
class ISerialRelayDocument {
public:
    virtual ~ISerialRelayDocument() = default;
    // Records of the document's container; null when absent.
    virtual std::shared_ptr<CObjConfigGUI> DisplayRecord(uint8_t channel) = 0;
    virtual std::shared_ptr<CObjConfigDevice> UnitSettings() = 0;
    // The channels capture by distance (else by time).
    virtual bool CaptureByDistance() = 0;
    virtual void ResetChannel(uint8_t channelNumber, uint8_t learnKind, uint8_t a, uint8_t b) = 0;
    virtual void RefreshAllViews() = 0;
    virtual void SendCommand(CmdPtr command) = 0;
    virtual void SendFrame(const std::string& serialized) = 0;
    virtual void PostToFirstView(unsigned id, uintptr_t wParam, intptr_t lParam) = 0;
};

class CSerialRelay final : public CSerialCommDoc {
public:
    // Makes a client of the serial module; null (and no module) when there is none.
    using ClientMaker = std::function<CLocalCommBase*(std::unique_ptr<platform::Module>& module)>;

    explicit CSerialRelay(ISerialRelayDocument& document);
    // For tests: clients from `maker` in place of the SerialLink module.
    CSerialRelay(ISerialRelayDocument& document, ClientMaker maker);
    ~CSerialRelay() override;
    CSerialRelay(const CSerialRelay&) = delete;
    CSerialRelay& operator=(const CSerialRelay&) = delete;

    // Opens (true) or closes (false) the relay.
    void OpenSerialLink(bool open);
    bool IsOpen() const { return m_bOpen.load(); }

    void OnSerialReceive(std::string bytes) override;
    void SendRecordToSerial(const CObjConfig& record);
    void SendRawToSerial(const std::string& bytes);

    // Where each whole frame is handled: by default on the reader thread; a
    // document whose state belongs to one thread posts the work there (in order).
    // The document may change it while the relay is open: the reader thread
    // takes the runner of the moment for each frame.
    using Runner = std::function<void(std::function<void()> work)>;
    void SetRunner(Runner runner);

    // Start bytes skipped because their frame's lengths were wrong.
    uint64_t SkippedStartBytes() const { return m_nSkippedStarts; }

private:
    void Open();
    void Close();
    void SendFrameToClient(const std::string& frame, bool paced);
    void HandleFrame(std::string_view frame);
    void HandleGeneric(std::string_view frame);
    void HandleDisplayRecord(std::string_view frame);

    ISerialRelayDocument& m_Document;
    ClientMaker m_MakeClient;
    std::mutex m_RunnerMutex;
    std::shared_ptr<const Runner> m_spRunner;
    std::unique_ptr<platform::Module> m_spModule;
    // Senders take turns; the client is deleted only while no send runs.
    std::mutex m_SendMutex;
    CLocalCommBase* m_pClient = nullptr;
    std::atomic<bool> m_bOpen{false};
    // Used by the client's reader thread alone.
    std::string m_Receive;
    uint64_t m_nSkippedStarts = 0;
};
