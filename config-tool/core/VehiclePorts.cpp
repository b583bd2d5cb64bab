/*
 * Moves the vehicle-port fields between the configuration record and the dialog's view. Both
 * arrays are indexed by the header's code tables, so check box i always belongs to
 * kPortCheckCodes[i]. Opening may write into the record; storing overwrites every listed field.
 */
#include "core/VehiclePorts.h"

#include "core/FieldCodeTable.h"
#include "core/ValueForms.h"

namespace tarvik {

VehiclePortView openVehiclePorts(ConfigRecord& r)
{
    VehiclePortView view;
    // With no data from a file or the tracker, the view stays at its defaults: all boxes clear and
    // all references empty.
    if (!r.m_bLoadedFromFile && !r.m_bReceivedFromTracker) {
        for (int code : kPortCodes)
            r.field(code) = std::string(1, '0');
        return view;
    }
    for (std::size_t i = 0; i < kPortCheckCodes.size(); ++i)
        view.checked[i] = checkFromText(r.field(kPortCheckCodes[i]));
    for (std::size_t i = 0; i < kPortRefPairs.size(); ++i) {
        // The reset is written into the record itself before the copy, so the dialog shows "0.0"
        // and the record keeps it even if the dialog is cancelled.
        if (!checkFromText(r.field(kPortRefPairs[i].checkCode)))
            r.field(kPortRefPairs[i].refCode) = std::string("0.0");
        view.refs[i] = r.field(kPortRefPairs[i].refCode);
    }
    return view;
}

void storeVehiclePorts(ConfigRecord& r, const VehiclePortView& view)
{
    // Every listed field is rewritten, even if the user changed nothing.
    for (std::size_t i = 0; i < kPortCheckCodes.size(); ++i)
        r.field(kPortCheckCodes[i]) = textFromCheck(view.checked[i]);
    for (std::size_t i = 0; i < kPortRefPairs.size(); ++i)
        r.field(kPortRefPairs[i].refCode) = view.refs[i];
}

} // namespace tarvik
