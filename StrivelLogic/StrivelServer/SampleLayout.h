#pragma once

// How one batch of the device's values is shared among the channel groups:
// the values of one sampling instant form a frame, and each group takes the
// same one or two places of every frame.

#include <array>
#include <cstdint>

enum class LayoutRow : uint8_t {
    None,           // a unit mode the logic does not run: nobody gets values
    DistancePairs,  // unit modes 1, 10, 21 measuring distance: (force, distance) pairs to group 0
    TimeSingle,     // unit modes 1, 3, 10, 21 measuring time: one force value of each pair
    FourValues,     // unit mode 20, and 2 on the maker's box above 921,600 baud: two converters per group
    TwoValues,      // unit mode 2 on other hardware or on the box at 921,600 baud, 12: one value per group
    OneValue,       // unit mode 11 (the force of each pair on the maker's box)
    Mode22Two,      // unit mode 22, both groups alike
    Mode22Three,    // unit mode 22, one group with a distance value after its force
};

struct SampleLayout {
    LayoutRow row = LayoutRow::None;
    int frame = 0;  // values per frame
    struct Slice {
        uint8_t count = 0;                 // places the group takes per frame; 0 = not in the layout
        std::array<uint8_t, 2> offset{};   // their positions in the frame
    };
    std::array<Slice, 3> group{};

    // The last four rows share one clamp count and one delivery gate.
    bool PerGroupRow() const {
        return row == LayoutRow::TwoValues || row == LayoutRow::OneValue || row == LayoutRow::Mode22Two ||
               row == LayoutRow::Mode22Three;
    }
    bool TimeRow() const { return row == LayoutRow::TimeSingle; }
    // Values that group g gets from a batch of n values.
    int ValuesOf(int g, int n) const { return frame > 0 ? (n / frame) * group[size_t(g)].count : 0; }
};

// What the choice of layout reads of the unit, the device and the channel block.
struct SampleLayoutInputs {
    uint8_t unitMode = 0;
    uint8_t hardware = 0;             // the unit's hardware kind: 2 the maker's acquisition box
    bool fastBoxLink = false;         // the box's link runs above 921,600 baud: it samples all four converters in unit mode 2
    int32_t measureMode0 = 0;         // the block's measuring mode of group 0: 2 distance
    uint8_t inputType[2] = {};        // the unit's input types of ADC 1 and 2: non-zero voltage
    bool configDistance[2] = {};      // the block holds distance settings of channel 0 / 1
    bool distanceActive[2] = {};      // the block's m_bDistanceActive of groups 0 and 1
};

SampleLayout ChooseSampleLayout(const SampleLayoutInputs& in);
