/*
 * Holds the program's single ConfigRecord and copies the control-backed fields between records.
 */
#include "core/ConfigRecord.h"

namespace tarvik {

ConfigRecord g_ConfigRecord;

void copyControlFields(ConfigRecord& to, const ConfigRecord& from)
{
    for (int code : kControlsToRecordCodes)
        to.field(code) = from.field(code);
}

} // namespace tarvik
