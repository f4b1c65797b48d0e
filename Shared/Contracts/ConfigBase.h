#pragma once

// The call contract of ConfigVZK.so, the channel and machine configuration
// window. The host view loads the module by name, takes a window object from
// GetConfig (signature mode) or GetConfigMachine (machine mode; the host then
// calls SetMachineMode), hands it the document's configuration container and
// runs it modally through Setup. The window edits the container's records in
// place and reports each change to the host's active view with the UM_
// messages (wParam the message's own number, lParam the channel, 254 for
// every channel, 0 for unit-wide records); the host serialises the record
// named and sends it to the unit. The host deletes the object through its
// virtual destructor before it unloads the module.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Export.h"
#include "Platform/Ui/Dialog.h"
#include "Platform/Ui/Messages.h"
#include "Shared/Contracts/MessagePayloads.h"
#include "Shared/Contracts/SecurityLoggingBase.h"
#include "Shared/Dialogs/LanguageTable.h"
#include "Shared/Records/ObjConfigContainer.h"
#include "Shared/Users/UserFile.h"

constexpr const char* kConfigModule = "ConfigVZK";
constexpr const char* kGetConfig = "GetConfig";
constexpr const char* kGetConfigMachine = "GetConfigMachine";

// The logged-user block: the user record in force and whether that user
// logged in with a user file found on a removable drive.
struct stLoggedUserBlock {
    stUserRecord record;
    uint8_t fromDrive = 0;
};

// The named set the window starts with: the part profile (signature mode) or
// I/O-settings set (machine mode) loaded now, empty when none, and the part
// profile's save options.
struct stIoSettingsName {
    const std::map<uint8_t, std::string>* methods = nullptr;  // the document's analysis method names
    std::string name;
    uint8_t saveOptions = 0;
};

// The texts and name lists of the window's messages.
using ConfigNamesPayload = NamesPayload;
using ConfigTextPayload = TextPayload;

class CMyConfigBase : public ui::Dialog {
public:
    static constexpr int kChannels = CObjConfigContainer::kChannels;

    explicit CMyConfigBase(QWidget* parent = nullptr) : ui::Dialog(parent) {}
    ~CMyConfigBase() override = default;

    virtual void Reserved101(int32_t, int32_t) {}
    // Keeps the container, channel, enable bytes and access mode (0 editable,
    // 1 read-only, 2 read-only with every page button but close disabled);
    // the window then runs modally and returns its result.
    virtual int32_t Setup(CObjConfigContainer* container, int32_t channel, const uint8_t* enable,
                          const stLoggedUserBlock* user, uint8_t accessMode) {
        m_pContainer = container;
        m_nChannel = channel;
        if (enable)
            for (int i = 0; i < kChannels; ++i) m_bChannelEnable[size_t(i)] = enable[i];
        m_pUserBlock = user;
        m_nAccessMode = accessMode;
        return 0;
    }
    virtual void SetIoSettingsName(const stIoSettingsName&) {}
    virtual void Reserved104(int32_t, int32_t) {}
    virtual void LoadLanguage() {}
    virtual bool QueryOption(int32_t) { return false; }
    virtual void SetMachineMode() {}

    // Set by the host before Setup.
    uint8_t m_bLogPlayerMode = 0;
    uint8_t m_bWindowed = 0;
    std::shared_ptr<CSecurityLoggingBase> m_spChangeLog;

protected:
    CObjConfigContainer* m_pContainer = nullptr;
    std::array<uint8_t, kChannels> m_bChannelEnable{};
    int32_t m_nChannel = 0;
    uint8_t m_nAccessMode = 0;
    const stLoggedUserBlock* m_pUserBlock = nullptr;
    CLanguageTable m_LanguageTexts;
    uint8_t m_bChanged = 0;
    std::unique_ptr<std::vector<std::string>> m_pStoredNames;
};

using GetConfigFn = CMyConfigBase*();
