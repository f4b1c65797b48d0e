#pragma once

// The host's side of the box's firmware exchange (StrivelLogic/DeviceVexum/
// FirmwareFrames.h): the box reached with a status poll, its version asked,
// its converters switched off, the image sent record by record, each one
// acknowledged, and the box's new version confirmed after its restart.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Modules/AutoMaker/SRecord.h"
#include "StrivelLogic/DeviceVexum/BoxFrames.h"
#include "StrivelLogic/DeviceVexum/FirmwareFrames.h"
#include "StrivelLogic/DeviceVexum/Link.h"

struct FirmwareTimings {
    std::chrono::milliseconds reply{500};     // the longest wait for one answer (a box answers in a few ms)
    int tries = 2;                            // sends of one request before it counts as unanswered
    std::chrono::milliseconds restart{5000};  // the longest wait for the box to come back after the image
};

class CFirmwareExchange {
public:
    explicit CFirmwareExchange(IBoxLink& link, FirmwareTimings timings = {});

    // The box's configuration block from its answer to a status poll.
    std::optional<stDaqConfigBlock> Connect();
    std::optional<FirmwareVersionReply> QueryVersion();
    // `block` sent back with its converters off; true once the box's reply shows them off.
    bool DisableAdc(stDaqConfigBlock block);
    // Begin, every record, end; then the new version awaited. An AutoMakerCode.
    uint8_t Transfer(const srec::Image& image, uint8_t version);

private:
    using Match = std::function<bool(std::string_view frame)>;
    // Sends `frame` up to `tries` times until a received frame matches; the match, or nothing.
    std::optional<std::string> Ask(const std::string& frame, const Match& match, int tries);
    std::optional<std::string> Await(const Match& match, std::chrono::milliseconds limit);
    std::optional<FirmwareAck> AskAck(const std::string& frame, uint8_t op, uint32_t number);

    IBoxLink& m_link;
    FirmwareTimings m_timings;
    FrameCutter m_cutter;
    bool m_bLinkFailed = false;
};

// The whole run on an opened link: an AutoMakerCode.
uint8_t UpdateBoxFirmware(IBoxLink& link, const srec::Image& image, uint8_t version, FirmwareTimings timings = {});
