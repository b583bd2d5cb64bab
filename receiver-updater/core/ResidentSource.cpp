/*
 * Picks the resident image: the first candidate file that exists decides, else the embedded image,
 * else NotFound naming the first candidate.
 */
#include "core/ResidentSource.h"

#include "core/DMU.h"

namespace omsley {

ResidentSource::Result ResidentSource::load() const
{
    Result r;
    for (const auto& path : candidates) {
        Bytes bytes;
        const FileReadError err = readWholeFile(path, bytes, 0xFFFFFFFFull);
        // Only a missing file moves on; an unreadable or empty one ends the search, so later
        // candidates and the embedded image are not tried.
        if (err == FileReadError::NotFound)
            continue;
        r.path = path;
        if (err != FileReadError::None) {
            r.status = Status::Unreadable;
        } else if (bytes.empty()) {
            r.status = Status::Empty;
        } else {
            r.status = Status::Ok;
            r.bytes = std::move(bytes);
        }
        return r;
    }
    if (!embedded.empty()) {
        r.status = Status::Ok;
        r.bytes.assign(embedded.begin(), embedded.end());
        return r;
    }
    r.status = Status::NotFound;
    if (!candidates.empty())
        r.path = candidates.front();
    return r;
}

} // namespace omsley
