#pragma once

// The navigation commands of the log toolbar (its button numbers), also sent
// by the arrow keys and the log player's automatic advance.

enum : int {
    LOG_CMD_VIEW = 1078,      // open or close the log view
    LOG_CMD_LOGGING = 1079,   // start or stop manual logging
    LOG_CMD_PAUSE = 1081,     // pause or resume the display
    LOG_CMD_FIRST = 1082,
    LOG_CMD_PREVIOUS = 1083,
    LOG_CMD_NEXT = 1086,
    LOG_CMD_LAST = 1088,
    LOG_CMD_JUMP = 1300,      // jump to a curve number
};
