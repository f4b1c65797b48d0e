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
        {"capture-time", {1082, 1173, 1092, 1202, 1250, 1077, 1145, 1075, 1063, 1068, 1051, 1058, 1070, 1073, 1060, 1064, 1053, 1582}},
        {"capture-distance", {1082, 1054, 1066, 1036, 1038, 1169, 1260, 1261, 1545, 1585, 1048, 1049, 1056, 1269, 1543}},
        {"sigma", {1535, 1581, 1526, 1389, 1395, 1532, 1536, 1445, 1446, 1584, 1, 2}},
        {"restart", {3130}},
        {"sensor-basic", {1007, 3135, 3136, 1408, 1294, 1576, 1404, 1235, 1300, 1207, 1407, 1559, 1405, 1409, 1436, 1424, 1328}},
        {"sensor-advanced", {1007, 3135, 1413, 1298, 1212, 1214, 1417, 1006, 1425, 1221, 1577, 1294, 1300, 1576, 1415, 1400}},
        {"multi-reference", {1590, 1442, 1538, 1443, 1533, 1583, 1596, 1543, 1544}},
        {"counters", {1124, 1160, 1578, 1310, 1588, 1606, 3205}},
        {"part-file", {1599, 1602, 1589, 1563, 1594, 1591, 1603, 1565, 1604, 1566, 1605, 1567, 1612, 1568, 1613, 1586}},
        {"machine-outputs", {1008, 1005, 1203, 1604, 3203, 1330, 1331, 1332, 1333, 1398, 1399, 1529, 9001, 1335, 1336,
                             1334, 1397, 9000, 1597, 1339, 1340, 1341, 1343}},
        {"machine-inputs", {3110, 1597, 1252, 3113, 3115, 1340, 3117, 1228, 1229, 1230, 1231, 1187, 1222, 1237, 1560, 1238}},
        {"io-settings", {1599, 1612, 1568, 1613, 1586, 1587}},
        {"analysis-regions", {1093, 1254, 1255, 1256, 1515, 1518, 1503, 1506, 1509, 1512, 1500, 1517, 1520}},
        {"batch-options", {1900, 1904, 1910, 1914, 1920, 1924, 1930, 1934, 1623, 3, 9000, 1, 2}},
    };
    const std::vector<config::ScreenShot> shots = config::RenderScreens();
    std::map<QString, const config::ScreenShot*> byName;
    for (const auto& s : shots) byName[s.name] = &s;
    for (const auto& [name, controls] : expected) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(byName.count(name)) << "no picture";
        const config::ScreenShot& s = *byName[name];
        ASSERT_FALSE(s.image.isNull());
        EXPECT_TRUE(s.offPanel.isEmpty()) << s.offPanel.join("; ").toStdString();
        for (int id : controls) EXPECT_TRUE(s.shownControls.count(id)) << "control " << id << " not on show";
    }
    // The hidden controls of the capture-type page stay off the screen.
    for (int id : {1027, 1030, 1047, 1031, 1112}) EXPECT_FALSE(byName["capture-time"]->shownControls.count(id)) << id;
    // Each page keeps what its mode and unit do not use off the screen.
    const std::map<QString, std::vector<int>> hidden = {
        {"sensor-basic", {1095, 1217, 1413, 1558}},   // one KRM unit: no channel stepping
        {"sensor-advanced", {1404, 1354, 1558, 1569}},
        {"counters", {1161}},
        {"analysis-regions", {1516, 1519, 1504, 1502, 1326, 1282, 1285}},  // region 2 off, region 3 a peak: no box                         // one channel: one clear button
        {"part-file", {1587}},
        {"io-settings", {1602, 1594, 1603, 1604, 1605}},
        {"machine-outputs", {1348, 1349, 1580, 1579}},  // no wire chop, no sigma on a plain Fail output
        {"machine-inputs", {1188, 1561}},              // a learn-all input has no signature and no delay
    };
    for (const auto& [name, controls] : hidden)
        for (int id : controls) EXPECT_FALSE(byName[name]->shownControls.count(id)) << name.toStdString() << " " << id;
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
