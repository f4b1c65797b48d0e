#pragma once

// The geometry of the main screen: the curve panels, the trend charts and the
// notices to the main window that a layout or a refresh gives, for every
// machine type, channel count and layout mode. Plain values in, plain values
// out; the view applies them to its display and trend objects.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "Platform/Ui/Messages.h"

namespace mainscreen {

// left, top, width, height
struct Area {
    int32_t left = 0, top = 0, width = 0, height = 0;
    bool operator==(const Area&) const = default;
};

struct Notice {
    unsigned id;
    ui::WPARAM wParam;
    ui::LPARAM lParam;
    bool operator==(const Notice&) const = default;
};

enum LayoutMode : int { kPanels = 0, kTrends = 1, kSplit = 2 };

struct LayoutInput {
    int width = 800, height = 480;  // the view's client size
    uint8_t unitMode = 1;
    int mode = kPanels;
    bool pairing = false;            // CCommDoc::UsesChannelPair
    bool channelCountFlag = false;   // value 100 of the unit settings record
    uint8_t setting110 = 0;          // value 110 of the unit settings record
    std::array<uint8_t, 20> enabled{};
    bool commentButton = false;
    std::array<bool, 3> havePanel{};
    std::array<bool, 3> haveTrend{};
};

struct LayoutResult {
    bool refused = false;  // no display object for panel 1 or 2
    int channelCount = 1;
    int trendHeight = 0;
    int panelHeight = 0;
    std::array<std::optional<Area>, 3> panels;
    std::array<std::optional<Area>, 3> trends;
    std::vector<Notice> notices;
};

// The panel and trend areas of a layout request (wParam = input.mode), and
// the notices posted to the main window, in order.
LayoutResult Layout(const LayoutInput& input);

// Trend height and panel height for a client height and machine type.
int TrendHeight(int height, uint8_t unitMode);
int PanelHeight(int height, uint8_t unitMode);

// Panels the painter places side by side for a machine type (at least 1).
int PanelCount(uint8_t unitMode);
// The refresh's count: the same, except that type 20 counts 1.
int RefreshPanelCount(uint8_t unitMode);
// The channel count of the layout.
int ChannelCount(uint8_t unitMode, bool channelCountFlag, const std::array<uint8_t, 20>& enabled);

// Columns of a paired refresh: panel k at (k W/n, 0, W/n, h), h = H for
// panel 1 and H - 1 for the others.
std::array<Area, 3> RefreshColumns(int width, int height, uint8_t unitMode);

// The result strip: from the bottom of trend 1 to the client bottom; shown
// only without pairing for machine types 1 to 9.
bool HasResultStrip(uint8_t unitMode, bool pairing);

}  // namespace mainscreen
