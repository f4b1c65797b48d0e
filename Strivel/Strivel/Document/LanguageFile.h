#pragma once

// Switching the operator interface to another language file; the choice is
// kept in "default.txt" for the next start.

#include <string>

#include "Shared/Dialogs/LanguageTable.h"

// Loads language `name` into `table` for the operator program and makes it the
// saved choice. `loadedName` is the language loaded now and becomes the new
// one. False when `name` is loaded already (nothing changes), and false when
// no file of `name` exists (other than "English"): the saved language is then
// reloaded and stays the choice.
bool LoadLanguageFile(const std::string& name, std::string& loadedName, CLanguageTable& table);
