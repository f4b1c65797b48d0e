#pragma once

// The modules that the unit loads by name from the program folder.

namespace modules {

inline constexpr const char* kDeviceVexum = "DeviceVexum";     // the maker's acquisition box
inline constexpr const char* kDaqNI = "DaqNI";                 // other acquisition hardware
inline constexpr const char* kDeviceReplay = "DeviceReplay";   // log replay for the log viewer
inline constexpr const char* kStrokeParser = "StrokeParser";   // strokes by distance
inline constexpr const char* kTimingParser = "TimingParser";   // strokes by time
inline constexpr const char* kAnalyzerVZK = "AnalyzerVZK";
inline constexpr const char* kLVDTEvaluator = "LVDTEvaluator";
inline constexpr const char* kAltEvaluator = "AltEvaluator";   // unit modes 11 and 12, in AnalyzerVZK's slot
inline constexpr const char* kNorvaneAnalyzer = "NorvaneAnalyzer";
inline constexpr const char* kChannelVZK = "ChannelVZK";
inline constexpr const char* kCommandMapper = "CommandMapper";
inline constexpr const char* kChannelNorvane = "ChannelNorvane";
inline constexpr const char* kOPCBridge = "OPCBridge";

}  // namespace modules
