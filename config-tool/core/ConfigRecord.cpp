#include "core/ConfigRecord.h"

namespace tarvik {

ConfigRecord g_ConfigRecord;

} // namespace tarvik
