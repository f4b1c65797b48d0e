#pragma once

// The fixture of the dialog tests: the application, and a runtime folder and
// data folder of the test's own, so that parallel runs never meet.

#include "tests/support/SourcePath.h"
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/ScreenTestKit.h"

class DialogsTest : public screenkit::FoldersTest {
protected:
    DialogsTest() : screenkit::FoldersTest("dialogs") {}

    static void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
        screenkit::WriteFile(path, bytes);
    }
    static std::filesystem::path DataFixture(const char* name) {
        return testpaths::SourcePath(__FILE__).parent_path() / "data" / name;
    }
};
