#pragma once

// The production status strip's contract: the LineStatusBar module's GetDlg
// export gives a new modeless window that the main view creates at the top of
// the screen while the compact presentation is shown and keeps (hidden in
// between) until the view goes. The view talks to it only by these messages
// posted to the window:
//   UM_LINEBAR_LANGUAGE (1352)  wParam: the language table
//   UM_LINEBAR_PART_TEXT (1346) wParam: a std::string with the part name (the view's, read on arrival)
//   UM_LINEBAR_FLAG (1350)      wParam: 1 while a channel group waits for the quality system
//   UM_LINEBAR_VALUE (1353)     wParam: the unit's option byte
//   1345, 1347                  channel state and notices, as the view received them
//   UM_LINEBAR_TEXT (1344)      a text payload for the strip

#include "Platform/Ui/Dialog.h"

inline constexpr const char* kLineStatusBarModule = "LineStatusBar";
inline constexpr const char* kGetLineStatusBar = "GetDlg";

using GetLineStatusBarFn = ui::Dialog* (*)();
