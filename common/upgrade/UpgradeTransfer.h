#pragma once
// The state of one firmware transfer: the image (read whole into memory when
// the owner opens the file), its name and path, and how far the data frames got.
// Name, path and image are committed together: a failed open never leaves a mix
// of the old file and the new one.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace upgrade {

class UpgradeTransfer {
public:
    // Puts a new image in place and resets the counters. The name is what frames
    // 1 and 3 carry (for the server: the name as the tracker asked for it).
    void load(std::string fileName, std::string filePath, std::vector<std::uint8_t> image);
    // Forgets the image (the file is "closed"); counters reset.
    void clear();
    // Back to byte 0: the sent count and the last-chunk flag.
    void resetCounters();

    bool hasImage() const { return m_loaded; }
    const std::string& fileName() const { return m_fileName; }
    const std::string& filePath() const { return m_filePath; }
    std::uint32_t totalLength() const { return static_cast<std::uint32_t>(m_image.size()); }
    std::uint32_t sentLength() const { return m_sent; }
    bool lastChunk() const { return m_lastChunk; }
    const std::vector<std::uint8_t>& image() const { return m_image; }

    // The next data block: up to 1024 bytes from the sent count on (empty at the
    // end of the image).
    std::span<const std::uint8_t> nextBlock() const;
    // Counts a block sent; a block shorter than 1024 bytes (empty included) was the last.
    void advance(std::size_t blockSize);

private:
    std::string m_fileName;
    std::string m_filePath;
    std::vector<std::uint8_t> m_image;
    std::uint32_t m_sent = 0;
    bool m_lastChunk = false;
    bool m_loaded = false;
};

// Reads a firmware file whole: a regular file of at most kMaxFileBytes bytes.
// Opens without blocking, so a FIFO or a device under a firmware name is
// refused instead of hanging the caller.
struct ImageRead {
    std::vector<std::uint8_t> bytes;  // a snapshot: the file may change on disk meanwhile
    std::string error;                // empty on success; else the message for the user
    bool tooLarge = false;            // refused for its size
    bool ok() const { return error.empty(); }
};
ImageRead readFirmwareImage(const std::string& path);

} // namespace upgrade
