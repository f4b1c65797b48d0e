#include "Strivel/Strivel/Document/Sounder.h"

namespace {

constexpr uint32_t kBeepFrequency = 1000;
constexpr uint32_t kBeepDurationMs = 500;

}  // namespace

CSounder::CSounder(std::function<void()> systemBeep, const char* moduleName) : m_SystemBeep(std::move(systemBeep)) {
    m_nKind = kBuzzer;
    m_spModule = platform::Module::Load(moduleName);
    if (!m_spModule) return;  // kind 1 without its module: silence, as on a unit that lost it
    m_pBeep = m_spModule->Function<BeepFn>("BeepInternalSpeaker");
    // A module without the export cannot sound: the system beep takes over.
    if (!m_pBeep || m_pBeep(0, 0) == 0) Unload();
}

CSounder::~CSounder() {
    if (m_nKind != kSystemBeep) Unload();
}

void CSounder::Unload() {
    m_pBeep = nullptr;
    m_spModule.reset();
    m_nKind = kSystemBeep;
}

void CSounder::Beep(int, int) {
    if (m_nKind == kSystemBeep) {
        if (m_SystemBeep) m_SystemBeep();
        return;
    }
    if (!m_pBeep) return;
    m_pBeep(0, 0);
    m_pBeep(kBeepFrequency, kBeepDurationMs);
}
