#pragma once

// The operator document as its link clients and screen plug-ins see it: the
// entry of every received command (OnReceive), the sending of commands and a
// set of queries, plus the per-channel curve lists. A CCommDocBase that is not
// the real document answers every query with 0, false or an empty text and
// ignores every notification.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Shared/Cmd/CmdBase.h"
#include "Shared/Contracts/ChannelDataBlock.h"
#include "Shared/Dialogs/Barcode.h"

class QObject;

// What the result-record option of the unit asks for.
struct stSaveCurveDataOptions {
    uint8_t option = 0;
    std::string file;
};

// The capability study's recorder: the displayed curves of channels 0 and 1
// at its start, its curves while it runs, and the learn values it suspended.
struct stCapStudyRecorder {
    std::array<CurvePtr, 2> m_spRun;
    std::array<CurvePtr, 2> m_spReference;
    std::array<uint8_t, 20> m_nSavedLearnValue{};
};

class CCommDocBase {
public:
    virtual ~CCommDocBase() = default;

    // Every command that reaches the document. keep 0: the document is done
    // with cmd when it returns; keep 1: the caller keeps using it. fromLog 1:
    // a record of a log set being browsed. Any thread may call it.
    virtual void OnReceive(CmdPtr cmd, uint8_t keep, uint8_t fromLog) { (void)cmd, (void)keep, (void)fromLog; }
    virtual void OnReceiveRemote(CmdPtr cmd) { (void)cmd; }
    virtual void AddCurve(uint8_t channel) { (void)channel; }
    virtual void ListFiles(std::vector<std::string>& out, uint8_t kind) { (void)out, (void)kind; }
    virtual bool LocateLogRecord(std::string& a, std::string& b, uint8_t kind) { return (void)a, (void)b, (void)kind, false; }
    virtual bool CopyStoredFile(const std::string&, const std::string&, const std::string&, uint8_t) { return false; }
    virtual void SetPartText(const std::string& text, uint8_t flag) { (void)text, (void)flag; }
    virtual std::string GetPartText() { return {}; }
    virtual uint64_t ReadSavedFileList(const std::string& path, uint8_t wholeFile) { return (void)path, (void)wholeFile, 0; }
    // Packs the support files onto the removable drive in the background;
    // `requester` gets UM_SUPPORT_ARCHIVE_PROGRESS (1 range, 2 step, 3 done).
    virtual void StartSupportArchive(QObject* requester) { (void)requester; }
    virtual uint8_t GetUnitMode() { return 0; }
    virtual bool HasPermission(uint32_t mask, uint8_t flag) { return (void)mask, (void)flag, false; }
    virtual bool IsSupervisor() { return false; }
    // 1 logged in, 0 no such user or wrong passcode, 255 the user lacks a right of mask.
    virtual uint8_t LoginUser(const std::string&, const std::string&, uint32_t) { return 0; }
    virtual bool HasUnitSettings() { return false; }
    virtual bool IsCalibrationDrivePresent() { return false; }
    virtual void GetSaveCurveDataOptions(stSaveCurveDataOptions& out) { out = {}; }
    virtual std::string GetDrivePath() { return {}; }
    virtual uint8_t GetCode5Value() { return 0; }
    virtual void SendCapStudySetup(uint8_t value1, const uint8_t* value2) { (void)value1, (void)value2; }
    // Frames and sends cmd on the link to the logic (and to a mirrored remote unit).
    virtual void SendCommand(CmdPtr cmd) { (void)cmd; }
    virtual std::string GetProgramFolder() { return {}; }
    virtual bool IsChannelActive(uint8_t channel) { return (void)channel, false; }
    virtual uint32_t GetChannelValue(uint8_t channel) { return (void)channel, 0; }
    virtual int GetUnitSetting2() { return 0; }
    virtual bool IsAdministrator() { return false; }
    virtual std::shared_ptr<stBarcode> GetBarcode() { return {}; }
    virtual void SetBarcode(std::shared_ptr<stBarcode> barcode) { (void)barcode; }

    CChannelDataBlock m_ChannelData;
    uint8_t m_bSerialOpen = 0;
    uint8_t m_bLogPlayerRunning = 0;
    std::shared_ptr<stCapStudyRecorder> m_spCapStudy;
    uint8_t m_bRemoteMode = 0;
};
