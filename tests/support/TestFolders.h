#pragma once

// A fresh folder per test, removed at the end; optionally set as the runtime
// and data folders of the code under test.

#include <filesystem>
#include <string>

namespace testsupport {

class TempFolder {
public:
    explicit TempFolder(const std::string& tag = "strivel");
    ~TempFolder();
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Sets STRIVEL_RUNTIME_DIR and STRIVEL_DATA_DIR to fresh folders for the test's life,
// and XDG_CONFIG_HOME to one inside the runtime folder.
class IsolatedFolders {
public:
    IsolatedFolders();
    ~IsolatedFolders();
    std::filesystem::path Runtime() const { return m_runtime.Path(); }
    std::filesystem::path Data() const { return m_data.Path(); }

private:
    TempFolder m_runtime{"strivel-run"};
    TempFolder m_data{"strivel-data"};
};

}  // namespace testsupport
