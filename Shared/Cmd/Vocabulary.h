#pragma once

// Command codes, mode values, request bytes and sub-commands shared by the
// logic, the device driver, the analyzer and the clients. They are wire
// bytes: fixed numbers that every peer keeps its own copy of.
//
// One family per enum. Where one value carries a different meaning in each
// direction, or the operator program reads it under a name of its own, both
// names are given with the same value. A receiver ignores, without reply, a
// value that it does not know.

#include <cstdint>

// Command codes: the first byte of every serialised command. Configuration
// and curve records travel with their record type as the code.
enum : uint8_t {
    CMD_LEARN_CURVE = 1,              // reference curve record of a channel
    CMD_RUN_CURVE = 2,                // run curve record with its analysis results
    CMD_SAMPLE_BLOCK = 3,             // real-time sample blocks; never copied into the copy queue
    CMD_DOCUMENT_FLAG = 5,            // operator program only: a mapper record whose value 0 it keeps
    CMD_MODE = 20,                    // [mode][channel]: the MODE_ values
    CMD_REQUEST = 21,                 // [request byte]: the REQ_ values
    CMD_LOG_COMMENT = 22,             // one 255-byte comment record for the open log sets
    CMD_MODE2 = 23,                   // [mode][channel][marker 1][value]: the MODE2_ values

    CMD_CONFIG_TIME = 30,             // time-triggered capture settings of a channel
    CMD_CONFIG_POST_ANALYSIS = 31,    // analysis regions, methods and limits of a channel
    CMD_CONFIG_LEARN = 32,            // learn settings of a channel
    CMD_CONFIG_DISTANCE = 33,         // distance-triggered capture settings of a channel
    CMD_CONFIG_MACHINE_INPUTS = 36,
    CMD_CONFIG_MACHINE_OUTPUTS = 37,
    CMD_CONFIG_NORVANE = 38,          // customer analyzer settings, decoded by the customer mapper
    CMD_RT_GENERIC = 39,              // real-time screen settings (to logic) or status (to clients)
    CMD_CONFIG_DEVICE = 40,           // unit-wide device settings
    CMD_STORE_LOG_FILE = 51,          // operator program only: a file record to store
    CMD_LIST_LOG_FILES = 52,          // operator program only: asks for its log-file list
    CMD_GENERIC = 55,                 // generic record: a GEN_ sub-command, two texts, values, doubles
    CMD_CONFIG_GUI = 60,              // display and scaling settings of a channel
    CMD_PART_PROFILE_OPTIONS = 65,    // part-profile options of a channel group
    CMD_PART_PROFILE_DATA = 66,       // part-profile data of a channel group
    CMD_DEFAULTS_SAVE = 90,           // save or delete a default-settings archive

    CMD_GROUPS_START = 96,            // self: restore every group's running and held state at start-up
    CMD_INPUTS_RESEND = 97,           // post the machine-inputs configuration again
    CMD_RESTART_LEARN = 98,           // send the state, then relearn every channel
    CMD_LEARN_TRIGGER = 99,           // learn trigger, after the records of a loaded part
    CMD_CLIENT_CONNECTED = 100,       // 'd': a client connected; the same letter names the device's IPC source
    CMD_STATE_REQUEST = 101,          // 101 and 102: send the state report
    CMD_STATE_REQUEST_LAST = 102,
    CMD_RESET_FAULTS = 110,           // reset the pass/fail windows of every channel
    CMD_RESET_CHANNEL_FAULT = 111,    // 111 to 113: reset the fault state of channel code - 111
    CMD_RESET_CHANNEL_FAULT_LAST = 113,
    CMD_OPC_PUBLISH_RESULTS = 198,    // self: publish every group's last result to the OPC bridge
    CMD_CHANNEL_199 = 199,            // hand 199 to the channel block's OnCommand
    CMD_REMOTE = 250,                 // remote sub-command (REMOTE_ values), endpoint B only
};

// Mode values of CMD_MODE, data byte 0; byte 1 is a channel, group or value.
enum : uint8_t {
    MODE_HELD_CYCLE = 0,              // a held group's curve was completed and not analysed
    MODE_MEASURE_MODE_SET = 11,       // a group's measuring mode was switched; byte 1 = group
    MODE_LOGIC_DISCONNECTED = 20,     // the group's acquisition device is not connected
    MODE_LOGIC_CONNECTED = 21,        // the group's acquisition device is connected
    MODE_IO_INPUTS = 25,              // to logic: I/O reporting on; from the device: input status byte
    MODE_IO_OUTPUT = 26,              // to logic: I/O reporting off; from the device: one output's state
    MODE_CHANNEL_READY = 27,          // a stopped channel becomes ready, its fault outputs go off
    MODE_CHANNEL_RESET = 28,          // reset a channel; 0xFF = every group
    MODE_ALARM_OUTPUTS = 29,          // alarm outputs on or off by bit 3 of byte 1
    MODE_ALL_POINTS_START = 30,       // the device streams all raw points
    MODE_ALL_POINTS_STOP = 31,
    MODE_CURVE_POINTS_START = 32,
    MODE_CURVE_POINTS_STOP = 33,
    MODE_LOG_OPEN = 34,               // open the user log set
    MODE_LOG_CLOSE = 35,
    MODE_CAPSTUDY_LOG_OPEN = 36,      // open the capability-study log set
    MODE_CAPSTUDY_LOG_CLOSE = 37,     // close and compress it
    MODE_PART_ERROR = 38,             // to clients: part unusable; to logic: drop the held-back study curve
    MODE_NOTICE_39 = 39,              // status notice with no sender in this system
    MODE_NOTICE_40 = 40,              // missing tool pulse
    MODE_INPUT_EVENT_41 = 41,         // machine-input reference/learn event from the device
    MODE_INPUT_EVENT_42 = 42,         // the same, followed by MODE_REFERENCE_INDEX
    MODE_NOTICE_43 = 43,              // status notices with no sender in this system
    MODE_NOTICE_44 = 44,
    MODE_NOTICE_45 = 45,              // missing tool-capture pulse
    MODE_NOTICE_46 = 46,              // missing firing pulse
    MODE_NOTICE_47 = 47,              // missing pulse after a failed cycle, or missing home pulse
    MODE_CLEAR_COUNTERS = 50,         // clear the channel's counters (254 = all); echoed
    MODE_DROP_TIME_CAPTURE = 51,      // operator program: release the time-capture records
    MODE_DROP_DISTANCE_CAPTURE = 52,  // operator program: release the distance-capture records
    MODE_RELEARN_PROMPT = 55,         // to clients: a run failed, relearn prompt; to logic: answered
    MODE_LEARN_WARNING = 56,          // learn warning prompt with no sender in this system
    MODE_PROCESS_DEVIATION = 57,      // to clients: target recalculation failed; to logic: answered
    MODE_LEARN_FAILED = 58,           // to clients: learning failed; to logic: answered
    MODE_LEARN_COMPLETE = 59,         // to clients: learning complete; to logic: answered
    MODE_NOTICE_61 = 61,              // operator program: firing pulse but no curve
    MODE_WAIT_CANCEL = 62,            // cancel the channel's waiting-for-input state

    MODE_LATCH_STATE_1 = 65,          // latch table byte 1 to 4 in the state report; byte 1 = its value
    MODE_LATCH_STATE_2 = 66,
    MODE_LATCH_STATE_3 = 67,
    MODE_LATCH_STATE_4 = 68,

    MODE_REALTIME_START = 70,         // start real-time data (the point-stream request)
    MODE_REALTIME_STOP = 71,

    // 75 to 78 to the logic: holds and set-up mode.
    MODE_HOLD_GROUP_2 = 75,           // hold flag of group index 1 = (byte 1 not 0)
    MODE_HOLD_GROUP_1 = 76,           // hold flag of group index 0 = (byte 1 not 0)
    MODE_SETUP_ENTER = 77,
    MODE_SETUP_LEAVE = 78,
    // 75 to 78 from the device: the output that waited for machine input 1 to 4 was released.
    MODE_LATCH_RELEASED_1 = 75,
    MODE_LATCH_RELEASED_2 = 76,
    MODE_LATCH_RELEASED_3 = 77,
    MODE_LATCH_RELEASED_4 = 78,

    // To clients: output 1 to 6 of the channel waits for the operator's reset;
    // to logic: that reset. Mode 80 with channel 0 also ends a repeating burst.
    MODE_INPUT_RESET_1 = 80,
    MODE_INPUT_RESET_2 = 81,
    MODE_INPUT_RESET_3 = 82,
    MODE_INPUT_RESET_4 = 83,
    MODE_INPUT_RESET_5 = 84,
    MODE_INPUT_RESET_6 = 85,

    MODE_INPUT_OVERRIDE = 90,         // release every latched output
    MODE_SERVER_SETTINGS_SAVED = 96,  // not MODE2_RESUME_CHANNEL: that is code 23's 96
    MODE_CHANNEL_UNUSED = 97,
    MODE_CHANNEL_REARMED = 98,        // byte 1 = channel + 1, 0xFF = all
    MODE_LEARNING = 99,
    MODE_REFERENCE_SET = 100,
    MODE_CHANNEL_ON = 110,            // the channel's stop byte = 1 (channel 20 or above: all 20)
    MODE_CHANNEL_OFF = 111,           // the channel's stop byte = 0 (channel 20 or above: all 20)
    MODE_DROP_OVERLAY = 119,          // the client drops its extra display curve before a relearn
    MODE_INPUT_EVENT_120 = 120,       // machine-input event of unit modes 10 to 12

    MODE_DEVICE_START_FAILED = 130,   // 129 + the device-start fault value
    MODE_WRONG_DEVICE = 130,          // operator program reads 130 to 139 under this name
    MODE_WRONG_DEVICE_LAST = 139,

    // As MODE_INPUT_RESET_n for a Sigma Fail output; to logic without the fail-reset records.
    MODE_INPUT_RESET_ALT_1 = 140,
    MODE_INPUT_RESET_ALT_2 = 141,
    MODE_INPUT_RESET_ALT_3 = 142,
    MODE_INPUT_RESET_ALT_4 = 143,
    MODE_INPUT_RESET_ALT_5 = 144,
    MODE_INPUT_RESET_ALT_6 = 145,

    MODE_REFERENCE_RESET = 149,       // the group's reference selection restarts (count 1, index 0)
    MODE_REFERENCE_INDEX = 150,       // 150 to 199 to clients: current reference n = mode - 150
    MODE_ADVANCED_CONFIG = 190,       // to logic only: the advanced-configuration value in byte 1
    MODE_REFERENCE_INDEX_LAST = 199,
    MODE_REFERENCE_INDEX_CLEAR = 200, // 200 to 202 to clients: clear the reference mark of channel mode - 200
    MODE_REFERENCE_INDEX_CLEAR_LAST = 202,

    MODE_RESET_REQUEST = 220,         // a channel without reference was relearned; answer MODE_CHANNEL_RESET
    MODE_ALARM = 221,                 // alarm of a channel or group
    MODE_230 = 230,                   // handled by the client without data; no sender in this system
    MODE_DISK_LOW = 240,              // log drive below 75,000,000 free bytes; no log set opened
    MODE_LOG_FULL = 241,              // the user log set closed after 2,500 curves
    MODE_REARM = 254,                 // self, echoed to clients: end of a module load
};

// Modes of CMD_MODE2, data [mode][channel][marker][value].
enum : uint8_t {
    MODE2_SUSPEND_CHANNEL = 95,       // hold the channel's group; value = curves passed without events
    MODE2_RESUME_CHANNEL = 96,        // end that hold, restore the stop byte
};

// Request bytes of CMD_REQUEST, all to the logic.
enum : uint8_t {
    REQ_ECHO = 5,                     // answered by an empty GEN_ECHO record
    REQ_CLEAR_HISTORIES = 20,         // clear both result-history arrays
    REQ_PART_LIST = 50,               // answered by GEN_PART_LIST
    REQ_DEFAULTS_LIST = 51,           // answered by GEN_DEFAULTS_LIST
    REQ_IO_LIST = 52,                 // answered by GEN_IO_LIST
    REQ_OUTPUT_STATES = 60,           // answered by GEN_OUTPUT_STATES
    REQ_RELEARN = 100,                // relearn every channel
    REQ_RECALC_REGIONS = 101,         // the first group's analyzer recalculates channel 0's regions
};

// Sub-command byte of the generic record (CMD_GENERIC). The first name is the
// meaning to the logic; a second name with the same value is the meaning the
// operator program reads from the logic.
enum : uint8_t {
    GEN_PART_LIST = 1,                // to clients: part names in text 1
    GEN_SETUP_PEAK = 1,               // to clients in set-up mode: doubles 1 and 2 = range class and peak x 1000
    GEN_DEFAULTS_LIST = 2,            // to clients: default-settings archive names in text 1
    GEN_IO_LIST = 3,                  // to clients: machine I/O part names in text 1
    GEN_ECHO = 5,                     // to clients: empty reply to REQ_ECHO
    GEN_ECHO_REPLY = 5,
    GEN_CAPSTUDY_SETUP = 10,          // to logic: capability study; to clients: analysis-method list
    GEN_LOG_OPEN = 20,                // open the user log set named text 1
    GEN_LEARN_REQUEST = 30,           // to clients: prompt to learn
    GEN_OUTPUT_STATES = 31,           // to clients: value 1 = the six output states as a bit mask
    GEN_TOOL_VALUE = 31,              // operator program: a tool value in value 1
    GEN_RESET_FAULTS = 32,            // to logic: as CMD_RESET_FAULTS; to clients: Learn All input set
    GEN_PART_PROFILE_DATA = 37,       // load a part profile from text 2, name text 1
    GEN_PART_IO_DATA = 38,            // load machine I/O settings from text 2, name text 1
    GEN_DEFAULTS_RESTORE = 41,        // restore the default-settings archive named text 1
    GEN_PART_IO_LOAD = 42,            // load the machine I/O part named text 1
    GEN_SET_OUTPUT = 45,              // output value 1 on (value 2 = 1) or off
    GEN_ALARM_OUTPUTS = 46,           // alarm outputs of channel value 1 on or off
    GEN_CHANNEL_ENABLE = 47,          // stop byte of channel value 1 = (value 2 = 0)
    GEN_PART_SAVE = 50,               // save the part named text 1 with its reference curves
    GEN_PART_SAVE_NO_CURVES = 51,     // save the part named text 1 without curves
    GEN_SET_REFERENCE_COUNT = 52,     // multi-reference mode: count and current reference
    GEN_CHANNEL_NUMBER = 54,          // to logic: ask; to clients: text 2 = the number in decimal
    GEN_SET_LEARN_COUNTS = 55,        // channel value 1's learn counters = values 2 and 3
    GEN_RECORDS_IMPORT = 60,          // load a part sent as data in text 1
    GEN_RELEARN_ALL = 61,             // relearn every channel (unit mode 2)
    GEN_RESTART_WINDOWS = 70,         // to logic: restart the system; to clients: user log set text 1 is open
    GEN_FACTORY_RESET = 71,           // end the command loop with result 1: restart with factory defaults
    GEN_SAVE_CURVE_DATA = 72,         // result log on (value 1 > 0, file text 1) or off
    GEN_CALIBRATE = 80,               // to logic: store calibration; to clients: current part name text 1
    GEN_TIME_CONFIG_ALL = 81,         // to logic: every channel's time capture value 1; to clients: part name
    GEN_IO_NAME = 82,                 // to clients: name of the machine I/O set just saved
    GEN_PART_LOAD = 90,               // to logic: load the part named text 1; to clients: reply after loading
    GEN_PART_LOADED = 91,             // to logic: load part profile data; to clients: a load option is asked
    GEN_PART_NOTICE_92 = 92,          // to clients: the part needs the learn permission
    GEN_PART_NEEDS_LEARN = 92,
    GEN_PART_NOTICE_93 = 93,          // to clients: a part is being loaded
    GEN_PART_LOADING = 93,
    GEN_DEVICE_FLAG = 100,            // to logic: device item 10 bit 0; to clients: reply after a defaults restore
    GEN_DRIVE_LIST = 110,             // probe the removable drives for a locked one
    GEN_DRIVE_UNLOCK = 111,           // to logic: unlock with passphrase text 1; to clients: locked drive found
    GEN_DRIVE_UNLOCK_RESULT = 112,    // to clients: the unlock failed
    GEN_SHOW_MAIN_SCREEN = 120,       // to clients: back to the main screen (value 1)
    GEN_RING_CLEAR = 130,             // to logic: reset channel value 1's ring; to clients: set-up state code
    GEN_FIRING_PULSE_TIME = 131,      // to clients: value 1 = Firing Pulse time (ms), value 2 = channel
    GEN_LEARN_INDICATOR = 131,        // operator program: value 1 read as a 16-bit learn indicator
    GEN_DATA_POINT = 200,             // one 89-byte wire-data record in text 2
    GEN_DATA_POINT_FILE = 201,        // one 130-byte wire-data record in text 2, written as a line file
    GEN_MEASURE_MODE_SWITCHED = 250,  // to clients: a group's measuring mode was switched
    GEN_CLEAR_CURVES = 250,           // operator program: drop the displayed records and curves
};

// Sub-codes of CMD_REMOTE between a remote station and the logic.
enum : uint8_t {
    REMOTE_SEND_LOG = 0,              // send the listed files of StrivelAutoLogs
    REMOTE_SEND_LOG_MANUAL = 1,       // the same request for StrivelLogs
    REMOTE_CANCEL = 5,                // station: stop the transfer; logic: it was stopped
    REMOTE_LOG_START = 10,            // a file begins; value = number of REMOTE_LOG_DATA that follow
    REMOTE_LOG_DATA = 11,             // the next piece of the file, at most 102,400 bytes
    REMOTE_LOG_END = 12,              // the file is complete
    REMOTE_LISTEN = 100,              // value 1: start listening; any other value: stop
};
