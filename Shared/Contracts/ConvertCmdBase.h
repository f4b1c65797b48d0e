#pragma once

// The curve converter contract (ChannelVZK's GetConvertCmd): turns a curve
// command (code 1 or 2) back into the curve object it was serialised from.

#include <cstdint>
#include <memory>

#include "Shared/Cmd/CmdBase.h"
#include "Shared/Contracts/TrendData.h"
#include "Shared/Records/ObjCurveVZK.h"

class CConvertCmdBase {
public:
    virtual ~CConvertCmdBase() = default;
    // Fills out with a new curve of the command's channel; false (out empty)
    // when the command is not a sound curve of channel 0 to 19. `trend`, when
    // given, receives the curve's trend point; unitMode may be null.
    virtual bool DecodeCurve(std::shared_ptr<CObjCurveBase>& out, const CCmdBase* cmd, TrendData* trend,
                             const uint8_t* unitMode) = 0;
};

using GetConvertCmdFn = std::shared_ptr<CConvertCmdBase>();
inline constexpr const char* kGetConvertCmd = "GetConvertCmd";
