#pragma once
// The vehicle-port fields 100..124 as the vehicle-port dialog shows and stores them.
#include "core/ConfigRecord.h"

#include <array>
#include <string>

namespace tarvik {

// The ten check-box fields in dialog order, and the four (check, reference) pairs.
inline constexpr std::array<int, 10> kPortCheckCodes{100, 101, 102, 103, 104, 105, 110, 112, 121, 123};
struct PortRefPair {
    int checkCode;
    int refCode;
};
inline constexpr std::array<PortRefPair, 4> kPortRefPairs{{{110, 111}, {112, 113}, {121, 122}, {123, 124}}};

struct VehiclePortView {
    std::array<bool, 10> checked{};  // by kPortCheckCodes
    std::array<std::string, 4> refs; // by kPortRefPairs
};

// What the dialog shows when it opens. As it always has, opening changes the
// record: with neither load flag set the 14 fields become "0" (empty controls);
// otherwise the reference of every unchecked pair becomes "0.0".
VehiclePortView openVehiclePorts(ConfigRecord& record);

// Setup: the boxes as "1"/"0", the references as typed.
void storeVehiclePorts(ConfigRecord& record, const VehiclePortView& view);

} // namespace tarvik
