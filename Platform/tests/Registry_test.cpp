/*
 * Checks a registry replacement that keeps each key in a text file of its own under the user's
 * configuration folder. The fixture points XDG_CONFIG_HOME at a fresh folder, so the user's real
 * settings are not touched. Values are checked both by reading them back through the functions and
 * by looking at the file's text, which pins down the format on disk.
 */
#include "Platform/Registry.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace platform;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string t = (fs::temp_directory_path() / "strivel-registry-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(t.data()));
        m_folder = t;
        ::setenv("XDG_CONFIG_HOME", t.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ec;
        fs::remove_all(m_folder, ec);
    }
    std::string FileText(const fs::path& p) {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path m_folder;
};

TEST_F(RegistryTest, KeyPathsMapToOneFilePerKeyUnderTheVexumFolder) {
    const fs::path root = m_folder / "Vexum";
    // The prefix Software\Vexum is dropped whatever its case, while other keys keep their whole
    // path below the Vexum folder. The last part becomes the .conf file and the parts before it
    // folders; doubled and trailing backslashes add nothing.
    const std::pair<const char*, fs::path> cases[] = {
        {"Software\\Vexum\\Strivel", root / "Strivel.conf"},
        {"software\\vexum\\Strivel\\", root / "Strivel.conf"},
        {"Software\\Vexum\\Strivel\\Window", root / "Strivel" / "Window.conf"},
        {"Software\\Other\\Tool", root / "Software" / "Other" / "Tool.conf"},
        {"Strivel\\\\Window", root / "Strivel" / "Window.conf"},
    };
    for (const auto& [key, file] : cases) EXPECT_EQ(RegistryKeyFile(key), file) << key;
    // Parts that could lead out of the folder or make odd file names are refused: dots, a slash,
    // control characters, and a key with no parts at all.
    for (const char* refused : {"", "\\", "Strivel\\..\\..\\etc", "Strivel\\a/b", "Strivel\\.", "Tab\tKey"})
        EXPECT_FALSE(RegistryKeyFile(refused).has_value()) << refused;
    EXPECT_FALSE(RegistryWriteString("Strivel\\..", "x", "y"));
    EXPECT_FALSE(fs::exists(m_folder / "x"));
}

TEST_F(RegistryTest, ValuesRoundTripThroughTheKeyFile) {
    const char* key = "Software\\Vexum\\Strivel";
    // Holds separators, quotes, a backslash, a line break and a tab, which a line-based file must
    // escape to give back the same text.
    const std::string tricky = "a, b; \"quoted\" \\ back\nline\ttab";
    ASSERT_TRUE(RegistryWriteDword(key, "HideBars", 1));
    ASSERT_TRUE(RegistryWriteString(key, "Name", tricky));
    ASSERT_TRUE(RegistryWriteString(key, "At", "@home"));
    ASSERT_TRUE(RegistryWriteString(key, "With Space", "x"));
    // A second write replaces the first value, so 7 is read back and not 1.
    ASSERT_TRUE(RegistryWriteDword(key, "HideBars", 7));

    EXPECT_EQ(RegistryReadDword(key, "HideBars"), 7u);
    EXPECT_EQ(RegistryReadString(key, "Name"), tricky);
    EXPECT_EQ(RegistryReadString(key, "At"), "@home");
    EXPECT_EQ(RegistryReadString(key, "With Space"), "x");
    // Text that is no number gives no value rather than 0, so callers can tell it from a stored
    // zero.
    EXPECT_FALSE(RegistryReadDword(key, "Name").has_value());
    EXPECT_FALSE(RegistryReadString(key, "Missing").has_value());
    EXPECT_FALSE(RegistryReadString("Software\\Vexum\\Nothing", "HideBars").has_value());

    const std::string text = FileText(m_folder / "Vexum" / "Strivel.conf");
    // rfind with position 0 can match only at the start, so the section header must be the first
    // line.
    EXPECT_EQ(text.rfind("[General]\n", 0), 0u) << text;
    EXPECT_NE(text.find("HideBars=7\n"), std::string::npos) << text;
    // A blank in a value's name is stored as %20 and a string is quoted, while the number above
    // stands bare.
    EXPECT_NE(text.find("With%20Space=\"x\"\n"), std::string::npos) << text;

    ASSERT_TRUE(RegistryDeleteValue(key, "HideBars"));
    EXPECT_FALSE(RegistryReadDword(key, "HideBars").has_value());
    // Deleting a value that is already gone counts as success.
    EXPECT_TRUE(RegistryDeleteValue(key, "HideBars"));
    EXPECT_EQ(RegistryReadString(key, "Name"), tricky);
}

TEST_F(RegistryTest, AFileOfOtherSectionsKeepsThemAndTheirValuesStayApart) {
    fs::create_directories(m_folder / "Vexum");
    // HideBars stands in both sections with different numbers; reading must give the 2 of
    // [General] even though the 9 comes first in the file.
    std::ofstream(m_folder / "Vexum" / "Strivel.conf") << "[Colours]\nHideBars=9\n\n[General]\nHideBars=2\nPlain=some text\n";
    EXPECT_EQ(RegistryReadDword("Software\\Vexum\\Strivel", "HideBars"), 2u);
    EXPECT_EQ(RegistryReadString("Software\\Vexum\\Strivel", "Plain"), "some text");
    ASSERT_TRUE(RegistryWriteDword("Software\\Vexum\\Strivel", "New", 5));
    const std::string text = FileText(m_folder / "Vexum" / "Strivel.conf");
    EXPECT_NE(text.find("[Colours]\nHideBars=9\n"), std::string::npos) << text;
    // The new value goes to the end of [General], and the old line keeps its unquoted form: a
    // write does not reformat its neighbours.
    EXPECT_NE(text.find("Plain=some text\nNew=5\n"), std::string::npos) << text;
}

TEST_F(RegistryTest, KeyPathKeepsOneTrailingBackslash) {
    EXPECT_EQ(RegistryKeyPath("Software\\Vexum\\Strivel").KeyPath(), "Software\\Vexum\\Strivel\\");
    EXPECT_EQ(RegistryKeyPath("Software\\Vexum\\Strivel\\").KeyPath(), "Software\\Vexum\\Strivel\\");
    // An empty path gets no backslash and stays empty.
    EXPECT_EQ(RegistryKeyPath("").KeyPath(), "");
    RegistryKeyPath path("Software\\Vexum\\Strivel");
    // The stored path ends in a backslash, which the key lookup ignores, so the object's methods
    // reach a valid key file.
    ASSERT_TRUE(path.WriteDword("HideBars", 3));
    EXPECT_EQ(path.ReadDword("HideBars"), 3u);
}

}  // namespace
