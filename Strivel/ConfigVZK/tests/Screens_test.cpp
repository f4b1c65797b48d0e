// Every page of the configuration window as the operator sees it: the
// controls each page shows, the light-blue background and the line between
// the page column and the page.
#include <gtest/gtest.h>

#include <map>

#include "Strivel/ConfigVZK/Screens.h"
#include "Strivel/ConfigVZK/tests/ConfigTestKit.h"

namespace {

class ConfigScreens : public configtest::ConfigTest {};

TEST_F(ConfigScreens, EveryPageShowsItsControlsOnTheLightBlueWindow) {
    const std::vector<int> column = {1008, 1005, 1010, 1009, 1004, 1216, 1203, 1};
    const std::map<QString, std::vector<int>> expected = {
        {"window-learn", [&] {
             std::vector<int> ids = column;
             for (int id : {1078, 1209, 1085, 1219, 1250, 1028, 1107, 1108, 1109, 1110, 1111, 1115, 1267, 1268, 1329,
                            1149, 1150, 1151, 1148, 3134, 1154, 1117, 1158, 1155, 1153})
                 ids.push_back(id);
             return ids;
         }()},
        {"analysis-basic", {1093, 1171, 1106, 1220, 1250, 1367, 1379, 1381, 1383, 1416, 1535, 1402}},
        {"analysis-advanced",
         {1372, 1371, 1373, 1385, 1386, 1387, 6000, 6001, 6002, 6010, 6011, 6012, 6020, 6021, 6022, 6030, 6031, 6032,
          1547, 1552, 1555, 1557, 1558, 1559, 1384, 1400}},
        {"capture-time", {1082, 1173, 1092, 1202, 1250, 1077, 1145, 1075, 1063, 1068, 1051, 1058, 1070, 1073, 1060, 1064, 1053}},
        {"capture-distance", {1082, 1054, 1066, 1036, 1038, 1169, 1260, 1261, 1545, 1585, 1048, 1049, 1056, 1269, 1543}},
        {"sigma", {1535, 1581, 1526, 1389, 1395, 1532, 1536, 1445, 1446, 1584, 1, 2}},
        {"restart", {3130}},
    };
    const std::vector<config::ScreenShot> shots = config::RenderScreens();
    std::map<QString, const config::ScreenShot*> byName;
    for (const auto& s : shots) byName[s.name] = &s;
    for (const auto& [name, controls] : expected) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(byName.count(name)) << "no picture";
        const config::ScreenShot& s = *byName[name];
        ASSERT_FALSE(s.image.isNull());
        for (int id : controls) EXPECT_TRUE(s.shownControls.count(id)) << "control " << id << " not on show";
    }
    // The hidden controls of the capture-type page stay off the screen.
    for (int id : {1027, 1030, 1047, 1031, 1112}) EXPECT_FALSE(byName["capture-time"]->shownControls.count(id)) << id;
    // Distance capture shows no time values, and the basic analysis none of the advanced ones.
    EXPECT_FALSE(byName["capture-distance"]->shownControls.count(1145));
    EXPECT_FALSE(byName["analysis-basic"]->shownControls.count(1372));

    const QColor blue(211, 228, 250);
    for (const char* name : {"window-learn", "analysis-basic", "capture-time"}) {
        SCOPED_TRACE(name);
        const QImage& image = byName[name]->image;
        EXPECT_EQ(image.size(), QSize(754, 470)) << "a two-channel unit: the wide window";
        for (int x : {80, 81, 82}) EXPECT_EQ(image.pixelColor(x, 235), QColor(0, 0, 0)) << "the column line at " << x;
        EXPECT_EQ(image.pixelColor(83, 235), blue);
        EXPECT_EQ(image.pixelColor(750, 465), blue) << "the page background";
    }
    EXPECT_EQ(byName["sigma"]->image.pixelColor(5, 5), blue);
}

}  // namespace
