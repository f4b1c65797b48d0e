// StrivelTouch <x> <y>: one touch (press and release) at a point of the screen
// of $DISPLAY, through the X server's test extension, as the touch panel's
// driver gives it: for trying the unit by hand under Xvfb (scripts/run.sh).
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: StrivelTouch <x> <y>\n");
        return 2;
    }
    char* end = nullptr;
    const long x = std::strtol(argv[1], &end, 10);
    const bool xOk = end && *end == '\0';
    const long y = std::strtol(argv[2], &end, 10);
    if (!xOk || !end || *end != '\0' || x < 0 || y < 0 || x > 32767 || y > 32767) {
        std::fprintf(stderr, "StrivelTouch: the point is two numbers from 0\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "StrivelTouch: cannot open the display\n");
        return 1;
    }
    int event, error, major, minor;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "StrivelTouch: the X server has no test extension\n");
        XCloseDisplay(display);
        return 1;
    }
    XTestFakeMotionEvent(display, -1, int(x), int(y), CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
