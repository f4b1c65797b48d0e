#pragma once

// The view's launchers of the USB menu (StrivelUSB) and of the user manager
// (Settings): each module is loaded from the program folder for one run of
// its screen and unloaded afterwards, through the plug-in launch of the
// other screens (PluginLaunch.h).

#include <string>

class CCommView;

namespace settingslaunch {

// The handlers of UM_OPEN_USB_MENU and UM_OPEN_SETTINGS.
void Install(CCommView& view);

void OpenUsbMenu(CCommView& view);
void OpenSettings(CCommView& view);

// The removable drive the screens work on: the document's, else the first
// mounted removable drive; empty without one.
std::string DrivePath(CCommView& view);

}  // namespace settingslaunch
