#pragma once

// The audible warning of the main view and the input reset dialog: the unit's
// internal speaker through the sounder module, else the display's bell.

#include <cstdint>
#include <functional>
#include <memory>

#include "Platform/Module.h"

class CSounder {
public:
    using BeepFn = uint8_t(uint32_t frequency, uint32_t duration);

    // Kind 0: no sounder module, `systemBeep` sounds; kind 1: the module "Buzzer".
    enum : uint8_t { kSystemBeep = 0, kBuzzer = 1 };

    // Loads the sounder module and probes it; a unit without a usable speaker
    // unloads it again and uses `systemBeep`.
    explicit CSounder(std::function<void()> systemBeep, const char* moduleName = "Buzzer");
    ~CSounder();
    CSounder(const CSounder&) = delete;
    CSounder& operator=(const CSounder&) = delete;

    // One beep; the parameters are not used.
    void Beep(int = 0, int = 0);
    void Unload();

    uint8_t Kind() const { return m_nKind; }

private:
    uint8_t m_nKind = kSystemBeep;
    std::unique_ptr<platform::Module> m_spModule;
    BeepFn* m_pBeep = nullptr;
    std::function<void()> m_SystemBeep;
};
