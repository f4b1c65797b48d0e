#pragma once

// Secrets of the installation (the user-file key, the service code): each a
// file <data folder>/Secrets/<name> that only its owner may read, holding one
// line of printable ASCII. The texts are never written to a trace.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Export.h"

// The file that holds secret `name`.
STRIVEL_API std::filesystem::path InstallationSecretPath(std::string_view name);

// The secret, or nothing when its file is missing, is readable by group or
// others, is empty or longer than `maxLength`, or holds anything but printable
// ASCII (a final line end is dropped). Every refusal but "missing" is traced.
STRIVEL_API std::optional<std::string> ReadInstallationSecret(std::string_view name,
                                                             size_t maxLength);

// The key of the user files: the installation's "UserFileKey" secret, else the
// value that the system ships with, so files stored before still open.
STRIVEL_API std::string UserFileKey();
