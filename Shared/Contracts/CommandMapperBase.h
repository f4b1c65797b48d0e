#pragma once

// The record decoder contract: CommandMapper (and the customer mapper) turn a
// received configuration command, or a stored record read back as a command,
// into the record object its code names.

#include <cstdint>
#include <memory>

#include "Shared/Cmd/CmdBase.h"
#include "Shared/Records/ObjConfig.h"

class CCommandMapperBase {
public:
    virtual ~CCommandMapperBase() = default;
    // A new record for the command's code, with index = first data byte - 1 and
    // the body after the size byte read into it; owned by the caller. Null for
    // an unknown code and for a command that is not a sound record of its code
    // (too short, an index byte of 0 or beyond the channel tables, a size byte
    // that disagrees with the body, a body that does not hold what it announces).
    virtual std::unique_ptr<CObjConfig> Decode(const CCmdBase* cmd) = 0;
    // The unit mode and value 2 of the unit settings record in force; the
    // operator program hands them over after each unit settings record.
    virtual void SetUnitSettings(uint8_t unitMode, uint8_t setting2) { (void)unitMode, (void)setting2; }
};

// (unit mode, hardware kind) -> a new decoder; the module stays loaded while it lives.
using GetCommandMapperFn = std::shared_ptr<CCommandMapperBase>(uint8_t unitMode, uint8_t hardwareKind);
inline constexpr const char* kGetCommandMapper = "GetCommandMapper";
