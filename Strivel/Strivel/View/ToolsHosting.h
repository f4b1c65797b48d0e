#pragma once

// The view's hosting of the tools window (ToolBox): loading the module by
// name, filling the window's fields from the document, running it modally
// and unloading it; while it is open the view pushes the document's status
// values and tool records into it, starts and ends the tool modes its pages
// ask for and hands them the document's held-back command queue.

#include <memory>
#include <string>

#include "Platform/Module.h"

class CCommDoc;
class CCommView;
class CToolBoxBase;

namespace toolshosting {

// The module and the tools object it made, for one run of the tools screen.
struct ToolBoxHolder {
    std::unique_ptr<platform::Module> module;
    std::unique_ptr<CToolBoxBase> tools;

    // Fills the object's fields from the document and runs it modally.
    void Run(CCommDoc& doc);
    // Deletes the object, then unloads the module.
    void Release();
};

// Installs the view's handlers of the tools window's messages.
void Install(CCommView& view);

// Screen 1009: the tools window; nothing opens without the module or its export.
void OpenToolsScreen(CCommView& view);

// The tools object while the tools window (or the set-up banner alone) runs.
CToolBoxBase* OpenTools(CCommView& view);

// The module's base name; tests name a missing one.
void SetModuleName(std::string name);

}  // namespace toolshosting
