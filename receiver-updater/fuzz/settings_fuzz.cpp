// Arbitrary bytes as a settings file and as a firmware file with a descriptor.
#include "core/DMU.h"
#include "core/SettingsFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string content(reinterpret_cast<const char*>(data), size);

    // Settings: reading, writing back and reading again gives the same record.
    omsley::SettingsLines lines = omsley::SettingsLines::parse(content);
    omsley::TSets sets;
    const bool complete = omsley::readSets(lines, sets);
    omsley::writeSets(lines, sets);
    omsley::TSets again;
    if (complete && (!omsley::readSets(omsley::SettingsLines::parse(lines.serialize()), again) || !(again == sets)))
        std::abort();

    // Descriptor: any marker found has its 93 bytes in range and describes without fault.
    const std::span<const std::uint8_t> bytes(data, size);
    if (const auto at = omsley::findDescriptor(bytes)) {
        if (*at + omsley::kDescriptorSize > size)
            std::abort();
        const auto described = omsley::descriptorLines(bytes.subspan(*at, omsley::kDescriptorSize), "fw.bin");
        if (described.size() < 4 || described.size() > 5)
            std::abort();
    }
    omsley::ShortBuildDate(content);
    omsley::trimText(content);
    return 0;
}
