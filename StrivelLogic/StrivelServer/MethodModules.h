#pragma once

// The analysis-method modules of a unit: the scan of the program folder that
// the module binding runs, and the list text the state report sends.
//
//   CAnalyzerMethodScan scan(m_ProgramFolder, m_nUnitMode);
//   scan.ScanInto(m_pChannel->m_mapMethodModules);
//   PostRecord(CAnalyzerMethodScan::ListRecord(m_pChannel->m_mapMethodModules));

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "Shared/Channel/ChannelState.h"

class CObjCmdGeneric;

class CAnalyzerMethodScan {
public:
    using MethodMap = std::map<uint8_t, stMethodModule>;

    CAnalyzerMethodScan(std::filesystem::path folder, uint8_t unitMode);

    // "QM_*.so" in unit modes 10 and 20, else "QM_CDA*.so"; matched case-insensitively.
    std::string_view Pattern() const;
    // The unit mode and the flags a module reports fit.
    bool Accepts(uint8_t flags) const;
    // Loads each matching module in name order, asks it for its method and
    // unloads it again; a usable method whose id is not yet in the map is
    // added with its name and full path. Modules that do not load or lack the
    // name export are skipped. Gives the number of methods added.
    int ScanInto(MethodMap& methods) const;

    // "2,A,101,B C": each method's id and name in ascending id order.
    static std::string ListText(const MethodMap& methods);
    // The list as the clients receive it: GEN_CAPSTUDY_SETUP with the text as text 1.
    static std::shared_ptr<CObjCmdGeneric> ListRecord(const MethodMap& methods);

private:
    std::filesystem::path m_folder;
    uint8_t m_nUnitMode;
};
