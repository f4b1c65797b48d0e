// StrivelUSB.so: the USB menu (GetDlgUSB).

#include "Platform/Export.h"
#include "Strivel/StrivelUSB/DlgUSBMenu.h"

extern "C" STRIVEL_API CDlgUSBBase* GetDlgUSB(CCommDocBase* doc) { return new CDlgUSBMenu(doc); }
