// Where a test's fixture files are.
//
// Tests find their data beside their sources through __FILE__. When the
// compiler was handed a relative source path (ccache's base_dir rewrites
// absolute ones so that checkouts share a cache), __FILE__ is relative to the
// build tree's top, which is the parent of the folder the test programs are
// linked into (<build>/bin); resolve it there rather than against whatever
// folder the test happens to run in.
#pragma once

#include <filesystem>

namespace testpaths {

inline std::filesystem::path SourcePath(const char* file)
{
    std::filesystem::path path(file);
    if (path.is_absolute())
        return path;
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::filesystem::absolute(path);
    return (self.parent_path().parent_path() / path).lexically_normal();
}

} // namespace testpaths
