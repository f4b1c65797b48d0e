#pragma once

// The fixture of the dialog tests: the application, and a runtime folder and
// data folder of the test's own, so that parallel runs never meet.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Platform/Ui/tests/UiTest.h"

class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        uitest::App();
        m_runtime = MakeFolder("strivel-dialogs-run-XXXXXX");
        m_data = MakeFolder("strivel-dialogs-data-XXXXXX");
        ::setenv("STRIVEL_RUNTIME_DIR", m_runtime.c_str(), 1);
        ::setenv("STRIVEL_DATA_DIR", m_data.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("STRIVEL_RUNTIME_DIR");
        ::unsetenv("STRIVEL_DATA_DIR");
        std::error_code ec;
        std::filesystem::remove_all(m_runtime, ec);
        std::filesystem::remove_all(m_data, ec);
    }

    static std::filesystem::path MakeFolder(const char* pattern) {
        std::string t = (std::filesystem::temp_directory_path() / pattern).string();
        if (!::mkdtemp(t.data())) ADD_FAILURE() << "mkdtemp failed";
        return t;
    }
    static void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::filesystem::path DataFixture(const char* name) {
        return std::filesystem::path(__FILE__).parent_path() / "data" / name;
    }

    std::filesystem::path m_runtime;
    std::filesystem::path m_data;
};
