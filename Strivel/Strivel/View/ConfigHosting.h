#pragma once

// The view's hosting of the configuration window (ConfigVZK): loading the
// module by name, handing it the document's configuration container and
// state, running it modally and unloading it; the name lists the document
// receives reach the window while it is open.

#include <cstdint>
#include <string>

class CCommView;

namespace confighosting {

// Installs the view's handlers of the name lists for the open window, and,
// where the view does not send configuration changes to the unit itself yet,
// a plain sender of the records the window reports.
void Install(CCommView& view);

// Screens 1005 (machine configuration, machine = true) and 1006: the
// configuration right, then the window; the view is repainted afterwards.
void OpenConfigScreen(CCommView& view, bool machine);

// The window itself, without the right check.
void OpenConfigWindow(CCommView& view, bool machine);

// True while a configuration window is open.
bool IsOpen();

// The module's base name; tests name a missing one.
void SetModuleName(std::string name);

}  // namespace confighosting
