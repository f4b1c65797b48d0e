// Settings.so: the user manager (ShowSettings).

#include "Platform/Export.h"
#include "Shared/Contracts/SettingsBase.h"
#include "Strivel/Settings/UserManager.h"

// Fills a user manager from the host's arguments and runs it modally, so the call lasts until the
// dialog closes; without a program folder no dialog is made, and a null drive path becomes an
// empty one.
extern "C" STRIVEL_API int ShowSettings(CCommDocBase* doc, const std::string* drivePath, const std::string* programFolder,
                                        const uint8_t* viewerMode, CLanguageTable* language, uint8_t unitMode) {
    (void)viewerMode;  // handed over by the host, not used here
    if (!programFolder) return 0;
    CDlgUserManager manager;
    manager.m_pLanguage = language;
    manager.m_pHostDoc = doc;
    manager.m_ProgramFolder = *programFolder;
    manager.m_strDrivePath = drivePath ? QString::fromStdString(*drivePath) : QString();
    manager.m_nUnitMode = unitMode;
    manager.DoModal();
    return 0;
}
