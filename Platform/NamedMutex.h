#pragma once

// Named mutexes between processes: a lock file <RuntimeFolder>/<name>.lock held
// with an exclusive flock. The kernel drops the lock when its holder ends, so a
// crashed holder never leaves one behind.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/Export.h"

namespace platform {

class STRIVEL_API NamedMutex {
public:
    enum class Result { Created, AlreadyExists, Failed };

    // Takes the mutex `name` and holds it until the object goes. Null when it
    // cannot: AlreadyExists when another holder has it (another process, or an
    // earlier Create in this one), Failed for a refused name (a separator, "..",
    // a control character) or a file error. `result` may be null.
    static std::unique_ptr<NamedMutex> Create(std::string_view name, Result* result = nullptr);

    // True when someone holds `name` now. The probe takes the lock and drops it
    // at once; a Create racing with it in that instant sees AlreadyExists.
    static bool Exists(std::string_view name);

    // Unlocks and closes; the lock file stays (the lock, not the file, is the mutex).
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    const std::string& Name() const { return m_name; }
    const std::filesystem::path& Path() const { return m_path; }

private:
    NamedMutex(int fd, std::string name, std::filesystem::path path);

    int m_fd;
    std::string m_name;
    std::filesystem::path m_path;
};

}  // namespace platform
