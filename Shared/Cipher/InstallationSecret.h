#pragma once

// Secrets of the installation (the admin passcode, the user-file key, the
// service code): each a file <data folder>/Secrets/<name> that its owner and
// the installation's group may read, others not, holding one line of
// printable ASCII. The texts are never written to a trace.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Export.h"

// The file that holds secret `name`.
STRIVEL_API std::filesystem::path InstallationSecretPath(std::string_view name);

// The secret, or nothing when its file is missing, cannot be read, may be
// read by others or changed by anyone but its owner, is empty or longer than
// `maxLength`, or holds anything but printable ASCII (a final line end is
// dropped). Every refusal but "missing" is traced.
STRIVEL_API std::optional<std::string> ReadInstallationSecret(std::string_view name,
                                                             size_t maxLength);

// The key of the user files: the installation's "UserFileKey" secret; the value
// that the system ships with (traced) when the installation has none, so files
// stored before still open; empty (traced, and no user file opens) when the
// installation has one that this program cannot read or use.
STRIVEL_API std::string UserFileKey();
