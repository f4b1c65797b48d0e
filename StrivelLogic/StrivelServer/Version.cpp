/*
 * Gives the unit its version as bytes and as text, and restarts the machine. Both forms start from
 * BuildVersion, which is empty unless all four build macros are defined, so one missing number
 * yields zero bytes and "Unknown". RestartSystem first closes and packs the log sets and then asks
 * for the reboot.
 */
#include "StrivelLogic/StrivelServer/Version.h"

#include "Platform/SystemControl.h"
#include "Platform/Module.h"
#include "Platform/Trace.h"
#include "StrivelLogic/StrivelServer/Unit.h"

namespace version {

std::optional<ModuleVersion> BuildVersion() {
#if defined(STRIVEL_VERSION_MAJOR) && defined(STRIVEL_VERSION_MINOR) && defined(STRIVEL_VERSION_BUILD) && \
    defined(STRIVEL_VERSION_REVISION)
    static_assert(STRIVEL_VERSION_MAJOR <= 0xFFFF && STRIVEL_VERSION_MINOR <= 0xFFFF &&
                      STRIVEL_VERSION_BUILD <= 0xFFFF && STRIVEL_VERSION_REVISION <= 0xFFFF,
                  "each part of the version is a 16-bit number");
    return ModuleVersion{STRIVEL_VERSION_MAJOR, STRIVEL_VERSION_MINOR, STRIVEL_VERSION_BUILD, STRIVEL_VERSION_REVISION};
#else
    return std::nullopt;
#endif
}

void ToBytes(const std::optional<ModuleVersion>& v, uint8_t out[4]) {
    const ModuleVersion n = v.value_or(ModuleVersion{});
    // The cast drops the high byte: build 300 becomes 44 here, while ToText still prints 300.
    out[0] = uint8_t(n.major);
    out[1] = uint8_t(n.minor);
    out[2] = uint8_t(n.build);
    out[3] = uint8_t(n.revision);
}

std::string ToText(const std::optional<ModuleVersion>& v) {
    if (!v) return "Unknown";
    return std::to_string(v->major) + "." + std::to_string(v->minor) + "." + std::to_string(v->build) + "." +
           std::to_string(v->revision);
}

}  // namespace version

void CUnit::GetServerVersion(uint8_t version[4]) { version::ToBytes(version::BuildVersion(), version); }

std::string CUnit::GetServerVersionText() { return version::ToText(version::BuildVersion()); }

void CUnit::RestartSystem() {
    // The automatic log sets survive the restart: closed, then packed into their archives.
    if (m_fnCloseAutoLogSet) m_fnCloseAutoLogSet(false);
    for (const auto& set : platform::FindFiles(m_AutoLogFolder, "*.set")) {
        const std::string name = set.filename().string();
        // A missing callback or a failed packing is traced, and the loop goes on, so one bad set
        // cannot stop the restart.
        if (!m_fnCompressLogSet || !m_fnCompressLogSet(true, set, name, m_AutoLogFolder))
            platform::DebugTrace("Restart: log set " + name + " stays unpacked");
    }
    platform::DebugTrace("Restarting System");
    // A control set on the unit takes precedence over the platform's service manager.
    platform::ISystemControl& control = m_pSystemControl ? *m_pSystemControl : platform::ServiceManagerControl();
    if (!control.Reboot()) platform::DebugTrace("System restart did not start; the unit runs on");
}
