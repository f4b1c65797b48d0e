/*
 * Checks that the registry functions and QSettings agree on one INI file, in both directions.
 * Values written by the registry side are read through Qt, then Qt adds its own and the registry
 * side reads those back, all within a temporary configuration folder.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <QSettings>

#include <filesystem>

#include "Platform/Registry.h"
#include "Platform/Ui/tests/UiTest.h"

namespace fs = std::filesystem;

namespace {

// The operator side may read and write the same key files with QSettings.
TEST(RegistrySettings, QSettingsAndTheRegistryReadEachOthersValues) {
    uitest::App();
    std::string t = (fs::temp_directory_path() / "strivel-qsettings-XXXXXX").string();
    // mkdtemp replaces the X's in place, so from here on t holds the real folder name.
    ASSERT_TRUE(::mkdtemp(t.data()));
    ::setenv("XDG_CONFIG_HOME", t.c_str(), 1);
    // Commas, semicolons, quotes and backslashes have a meaning in Qt's INI format and survive
    // only if escaped. A leading @ marks a typed value there, which is why "@home" is tried
    // separately.
    const std::string tricky = "a, b; \"q\" \\ @x";

    ASSERT_TRUE(platform::RegistryWriteDword("Software\\Vexum\\Strivel", "HideBars", 5));
    ASSERT_TRUE(platform::RegistryWriteString("Software\\Vexum\\Strivel", "Name", tricky));
    ASSERT_TRUE(platform::RegistryWriteString("Software\\Vexum\\Strivel", "At", "@home"));
    {
        // The block matters: the destructor of QSettings writes pending changes to the file, so
        // the registry reads below come after it.
        QSettings settings(QString::fromStdString(t + "/Vexum/Strivel.conf"), QSettings::IniFormat);
        EXPECT_EQ(settings.value("HideBars").toInt(), 5);
        EXPECT_EQ(settings.value("Name").toString().toStdString(), tricky);
        EXPECT_EQ(settings.value("At").toString(), "@home");
        settings.setValue("FromQt", "x, y");
        settings.setValue("Count", 12);
    }
    EXPECT_EQ(platform::RegistryReadString("Software\\Vexum\\Strivel", "FromQt"), "x, y");
    EXPECT_EQ(platform::RegistryReadDword("Software\\Vexum\\Strivel", "Count"), 12u);
    // Qt has rewritten the file by now; the earlier value must still be there.
    EXPECT_EQ(platform::RegistryReadDword("Software\\Vexum\\Strivel", "HideBars"), 5u);

    ::unsetenv("XDG_CONFIG_HOME");
    std::error_code ec;
    fs::remove_all(t, ec);
}

}  // namespace
