#pragma once
// The keyword of a tracker's line. It is the text before the first comma (empty
// without a comma) and is matched by containment, so "xyz&UPDASQabc" is a request.
#include <string_view>

namespace pendrax {

enum class LineKind { Request, Reply, Other };

LineKind classifyLine(std::string_view line);

} // namespace pendrax
