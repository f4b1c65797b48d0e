/*
 * Creates uniquely named temporary folders and points the environment at them for an object's
 * lifetime.
 */
#include "tests/support/TestFolders.h"

#include <cstdlib>
#include <system_error>
#include <unistd.h>

namespace testsupport {

TempFolder::TempFolder(const std::string& tag) {
    std::string pattern = (std::filesystem::temp_directory_path() / (tag + "-XXXXXX")).string();
    // mkdtemp fills in the X characters in place. On failure the path stays empty and the
    // destructor removes nothing.
    if (char* made = ::mkdtemp(pattern.data())) m_path = made;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
}

IsolatedFolders::IsolatedFolders() {
    ::setenv("STRIVEL_RUNTIME_DIR", m_runtime.Path().c_str(), 1);
    ::setenv("STRIVEL_DATA_DIR", m_data.Path().c_str(), 1);
    // The user's settings (plot options, colours) stay inside the test too.
    ::setenv("XDG_CONFIG_HOME", (m_runtime.Path() / "config").c_str(), 1);
}

// The variables are removed, not restored to earlier values, before the member folders are
// deleted.
IsolatedFolders::~IsolatedFolders() {
    ::unsetenv("STRIVEL_RUNTIME_DIR");
    ::unsetenv("STRIVEL_DATA_DIR");
    ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace testsupport
