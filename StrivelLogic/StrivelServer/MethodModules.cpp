/*
 * Finds the analyzer method libraries in a folder that suit the unit mode and lists them as text
 * for a generic command record. The scan fills a map the caller owns; the list functions read only
 * that map.
 */
#include "StrivelLogic/StrivelServer/MethodModules.h"

#include "Platform/Module.h"
#include "Shared/Cmd/Vocabulary.h"
#include "Shared/Contracts/AnalyzerMethod.h"
#include "Shared/Records/ObjCmdGeneric.h"

CAnalyzerMethodScan::CAnalyzerMethodScan(std::filesystem::path folder, uint8_t unitMode)
    : m_folder(std::move(folder)), m_nUnitMode(unitMode) {}

std::string_view CAnalyzerMethodScan::Pattern() const {
    return (m_nUnitMode == 10 || m_nUnitMode == 20) ? "QM_*.so" : "QM_CDA*.so";
}

// Modes 6 to 9 match neither test, so a scan in mode 7 still loads the QM_CDA files but adds none.
bool CAnalyzerMethodScan::Accepts(uint8_t flags) const {
    const uint8_t m = m_nUnitMode;
    if ((m >= 1 && m <= 5) || m == 21 || m == 22) return (flags & METHOD_FLAG_KRM) != 0;
    if (m == 10 || m == 20) return (flags & METHOD_FLAG_TDM) != 0;
    return false;
}

int CAnalyzerMethodScan::ScanInto(MethodMap& methods) const {
    int added = 0;
    for (const auto& file : platform::FindFiles(m_folder, Pattern())) {
        const auto module = platform::Module::LoadPath(file);
        if (!module) continue;
        auto* describe = module->Function<GetAnalyzerMethodNameFn>(kGetAnalyzerMethodName);
        if (!describe) continue;
        uint8_t id = 0, flags = 0;
        std::string name;
        describe(&id, &name, &flags);
        // The first library with an id wins, also over later scans into the same map.
        if (!Accepts(flags) || methods.count(id)) continue;
        methods[id] = stMethodModule{0, name, file.string()};
        ++added;
    }
    return added;
}

std::string CAnalyzerMethodScan::ListText(const MethodMap& methods) {
    std::string text;
    for (const auto& [id, method] : methods) {
        // Ids 3 and 7 named A and B give "3,A,7,B"; an empty map gives empty text.
        if (!text.empty()) text += ',';
        text += std::to_string(id);
        text += ',';
        text += method.name;
    }
    return text;
}

std::shared_ptr<CObjCmdGeneric> CAnalyzerMethodScan::ListRecord(const MethodMap& methods) {
    return std::make_shared<CObjCmdGeneric>(GEN_CAPSTUDY_SETUP, ListText(methods));
}
