/*
 * Computes where the main view's panels and trends go for a window size, unit mode and display
 * mode. Nothing is moved or sent here: Layout returns the rectangles and an ordered list of
 * notices for the caller to carry out. The small functions before it hold the rules per unit mode,
 * and Layout builds on the height and channel rules.
 */
#include "MainLayout.h"

#include <algorithm>

#include "Shared/Contracts/ViewMessages.h"

namespace mainscreen {

namespace {
bool OneOf(uint8_t t, std::initializer_list<int> values) {
    return std::find(values.begin(), values.end(), int(t)) != values.end();
}
}  // namespace

// Modes 10 and 20 divide the height among three trends, and modes below 10 keep 80 percent. With a
// height of 630, mode 10 gives 200, mode 11 gives 600 and mode 5 gives 480.
int TrendHeight(int height, uint8_t t) {
    const int d = (t == 10 || t == 20) ? 3 : 1;
    int h = (height - 30) / d;
    if (t < 10) h = int(h * 0.8);
    return h;
}

// The 45 matches the top offset of the trends in Layout, so a panel below mode 10 ends level with
// the first trend: 480 + 45 = 525.
int PanelHeight(int height, uint8_t t) { return t < 10 ? TrendHeight(height, t) + 45 : height; }

int PanelCount(uint8_t t) {
    if (t == 12 || t == 20 || t == 22) return 2;
    if (t >= 10) return 1;
    return std::max<int>(t, 1);
}

// Differs from PanelCount for mode 20, which counts as one panel here and as two there.
int RefreshPanelCount(uint8_t t) {
    if (t == 12 || t == 22) return 2;
    if (t >= 1 && t <= 9) return t;
    return 1;
}

// The flag replaces the mode's own count with the number of enabled channels, except in mode 0.
// The result is at least 1, which Layout needs because it divides by it.
int ChannelCount(uint8_t t, bool flag, const std::array<uint8_t, 20>& enabled) {
    int c = 1;
    if (OneOf(t, {22, 12, 20, 5})) c = 2;
    else if (t >= 1 && t <= 3) c = t;
    if (t != 0) {
        if (flag) {
            c = int(std::count_if(enabled.begin(), enabled.end(), [](uint8_t e) { return e != 0; }));
        } else if (t == 10) {
            // Mode 10 stops at the first gap: with channels 0, 1 and 3 enabled it gives 2, where
            // the flag would give 3.
            c = 0;
            while (c < int(enabled.size()) && enabled[size_t(c)]) ++c;
        }
    }
    return std::max(c, 1);
}

std::array<Area, 3> RefreshColumns(int width, int height, uint8_t t) {
    const int n = std::max(RefreshPanelCount(t), 1);
    std::array<Area, 3> a;
    // All three areas are filled even for fewer columns; the surplus lies past the right edge.
    // Width 1000 in two columns gives x 0, 500 and 1000.
    for (int k = 0; k < 3; ++k) a[size_t(k)] = {k * (width / n), 0, width / n, k == 0 ? height : height - 1};
    return a;
}

bool HasResultStrip(uint8_t t, bool pairing) { return !pairing && t >= 1 && t <= 9; }

LayoutResult Layout(const LayoutInput& in) {
    LayoutResult r;
    // Refused only if both of the first two panels are missing; a third panel alone is not enough.
    if (!in.havePanel[0] && !in.havePanel[1]) {
        r.refused = true;
        return r;
    }
    const uint8_t t = in.unitMode;
    const int W = in.width, H = in.height, m = in.mode;
    const int h = TrendHeight(H, t);
    const int P = PanelHeight(H, t);
    int x = 10, w = W - 20;
    const int c = ChannelCount(t, in.channelCountFlag, in.enabled);
    r.channelCount = c;
    r.trendHeight = h;
    r.panelHeight = P;
    auto post = [&](unsigned id, ui::WPARAM wp, ui::LPARAM lp = 0) { r.notices.push_back({id, wp, lp}); };
    // An area is set only for a panel that exists.
    auto place = [&](int k, Area a) {
        if (in.havePanel[size_t(k)]) r.panels[size_t(k)] = a;
    };

    if (m == kSplit) {
        // The trends take the right half with a 10 pixel margin: a width of 800 gives panel 0 400
        // pixels, and trends from x 400 that are 390 wide.
        w = (W - 20) / 2;
        x = w + 10;
        place(0, {0, 0, W / 2, P});
        post(UM_FRAME_NOTICE_1282, t == 20 ? 0 : 3);
        if (OneOf(t, {1, 4, 10, 11, 21}) && c <= 1) {
            post(UM_FRAME_NOTICE_1282, 1);
            post(UM_SCREEN_NOTICE, 1000, in.channelCountFlag && in.setting110 >= 2 ? 1 : 0);
        } else {
            post(UM_SCREEN_NOTICE, 1000, 1);
        }
        post(UM_SET_STATUS_BUTTONS, 0);
        if (in.commentButton) post(UM_SHOW_COMMENT_BUTTON, 1);
    } else if (m == kPanels && !in.pairing) {
        // Both panels get the same full area, so they lie on top of each other.
        place(0, {0, 0, W, P - 1});
        place(1, {0, 0, W, P - 1});
        post(UM_FRAME_NOTICE_1282, 0);
        if (in.commentButton) post(UM_SHOW_COMMENT_BUTTON, 1);
    } else {
        // The columns follow the channel count and not the panel count; with c = 2 a third panel
        // would start at the right edge.
        for (int k = 0; k < 3; ++k) place(k, {k * (W / c), 0, W / c, P - 1});
        post(UM_FRAME_NOTICE_1282, ui::WPARAM(m + 1));
        if (m == kPanels) {
            post(UM_SCREEN_NOTICE, 1000, 0);
            post(UM_SET_STATUS_BUTTONS, 1);
        }
        if (in.commentButton) post(UM_SHOW_COMMENT_BUTTON, in.pairing ? 0 : 1);
    }

    const int g = (t == 11 || t == 12) ? H - 30 : h;
    // Trends are stacked downwards from 45, each g high: with g = 200 the second starts at 245.
    for (int k = 0; k < 3; ++k)
        if (in.haveTrend[size_t(k)]) r.trends[size_t(k)] = Area{x, 45 + k * g, w, g};
    return r;
}

}  // namespace mainscreen
