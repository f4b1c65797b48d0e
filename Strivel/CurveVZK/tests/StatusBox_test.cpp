// A panel lays down its NO SENSOR and Downtime boxes from pictures of them
// once it has found that a box covers its rectangle and nothing else. Every
// paint must give what the panel gives when it draws the box itself (on an
// image of a format it keeps no pictures for), also when the box's text
// leaves the box and when what the box is drawn from changes.

#include <gtest/gtest.h>

#include <functional>

#include "Strivel/CurveVZK/tests/PanelFixture.h"

using namespace paneltest;

namespace {

struct BoxCase {
    const char* name;
    uint8_t unitMode;
    uint8_t status;
    CurvePanelRect panel;
    uint32_t channelState;     // 90: the learn-failed screen, whose boxes nothing covers
    const char* noSensorText;  // the language table's text for the box, or none
    // A change between the paints before and the paints after, on the host's context.
    std::function<void(ui::DeviceContext&)> hostAfter;
};

const BoxCase kCases[] = {
    {"NoSensorOnACrimpPanel", 1, CURVE_STATUS_NO_SENSOR, {0, 0, 260, 405}, 0, nullptr, {}},
    {"DowntimeOnTheLearnFailedScreen", 1, CURVE_STATUS_DOWNTIME, {0, 0, 260, 405}, 90, nullptr, {}},
    {"BothOnTheLearnFailedScreen", 1, CURVE_STATUS_NO_SENSOR | CURVE_STATUS_DOWNTIME, {0, 0, 260, 405}, 90, nullptr, {}},
    {"NoSensorOnATdmPanel", 10, CURVE_STATUS_NO_SENSOR, {0, 0, 300, 405}, 0, nullptr, {}},
    {"PanelAwayFromTheCorner", 1, CURVE_STATUS_NO_SENSOR, {40, 30, 260, 405}, 0, nullptr, {}},
    {"TextLongerThanTheBox", 1, CURVE_STATUS_NO_SENSOR, {0, 0, 400, 405}, 0, "NO SENSOR ON THIS CHANNEL AT ALL", {}},
    {"HostTextColourChanged", 1, CURVE_STATUS_NO_SENSOR, {0, 0, 260, 405}, 0, nullptr,
     [](ui::DeviceContext& dc) { dc.SetTextColor(QColor(30, 60, 200)); }},
    {"HostPenChanged", 1, CURVE_STATUS_NO_SENSOR, {0, 0, 260, 405}, 0, nullptr,
     [](ui::DeviceContext& dc) { dc.SelectPen(ui::Pen(ui::PS_SOLID, 3, QColor(200, 0, 200))); }},
};

struct Host {
    bool direct = false;  // on a non-premultiplied image the panel draws everything itself
    std::function<void(ui::DeviceContext&)> set;
};

QImage Paint(CCurveBase& d, const Args& a, const Host& host) {
    QImage image(a.imageWidth, a.imageHeight, host.direct ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(kHostFill);
    d.m_rcPanel = a.panel;
    {
        ui::DeviceContext dc(&image);
        if (host.set) host.set(dc);
        d.Draw(&dc, a.learning, a.channelState, a.noTopBar, a.reference, a.run, a.learnRequired, a.channel, a.status,
               a.sideBar, a.percentBase);
    }
    return image.convertToFormat(QImage::Format_RGB32);
}

class StatusBoxTest : public ::testing::TestWithParam<BoxCase> {};

TEST_P(StatusBoxTest, EveryPaintEqualsTheBoxDrawnItself) {
    const BoxCase& c = GetParam();
    CLanguageTable language;
    if (c.noSensorText) language[621] = c.noSensorText;
    const curvedemo::Records records = curvedemo::MakeRecords();
    const auto make = [&] {
        auto d = MakeDisplay();
        if (d) {
            Give(*d, records);
            d->m_nUnitMode = c.unitMode;
            d->m_pLanguage = &language;
        }
        return d;
    };
    auto shown = make();
    ASSERT_TRUE(shown) << "CurveVZK.so or its GetCurve is missing from the program folder";
    Args a;
    a.imageWidth = c.panel.left + c.panel.width;
    a.imageHeight = c.panel.top + c.panel.height;
    a.panel = c.panel;
    a.reference = curvedemo::Reference();
    a.run = curvedemo::Run(false);
    a.status = c.status;
    a.channelState = c.channelState;

    const Host before{false, {}}, after{false, c.hostAfter};
    auto direct = make();
    const QImage drawnBefore = Paint(*direct, a, {true, {}});
    const QImage drawnAfter = Paint(*direct, a, {true, c.hostAfter});
    ASSERT_NE(drawnBefore, Paint(*make(), [&] { Args none = a; none.status = 0; return none; }(), {true, {}}))
        << "the box is drawn";
    for (int paint = 0; paint < 4; ++paint) EXPECT_EQ(Paint(*shown, a, before), drawnBefore) << "paint " << paint;
    for (int paint = 0; paint < 4; ++paint)
        EXPECT_EQ(Paint(*shown, a, after), drawnAfter) << "paint " << paint << " after the change";
}

INSTANTIATE_TEST_SUITE_P(Boxes, StatusBoxTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
