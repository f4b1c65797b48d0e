#pragma once

// The operator program's table of configuration records, shared with the
// screen plug-ins, which edit the records in place: 20 record groups (one
// per channel), then the unit-wide records, then the part-profile records of
// the three channel groups. A missing record is an empty handle.

#include <array>
#include <cstdint>

#include "Shared/Records/ObjConfig.h"

struct CObjConfigContainer {
    // The slots of a channel's record group.
    enum Slot : size_t {
        kSlotPostAnalysis = 0,
        kSlotTime = 1,
        kSlotDistance = 2,
        kSlotLearn = 3,
        kSlotGUI = 4,
        kSlotSpare = 5,
    };
    static constexpr int kChannels = 20;
    static constexpr int kGroups = 3;

    ObjConfigPtr& Record(int channel, Slot slot) { return m_Group[size_t(channel)].m_spRecord[slot]; }

    // Declared in the reverse of their release order: the part-profile data
    // go first, then the options, the unit settings, the machine outputs and
    // inputs, and the channel groups last.
    std::array<RecordGroup, kChannels> m_Group;
    ObjConfigPtr m_spMachineInputs;
    ObjConfigPtr m_spMachineOutputs;
    ObjConfigPtr m_spConfigDevice;
    std::array<ObjConfigPtr, kGroups> m_spPartProfileOptions;  // by the record's group index
    std::array<ObjConfigPtr, kGroups> m_spPartProfileData;
    uint8_t m_bMultiReference = 0;  // set while the unit settings' value 100 is not 0
};
