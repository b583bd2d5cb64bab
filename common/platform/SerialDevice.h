#pragma once
// A serial device opened by path: exclusive, raw, with the line settings given.
// Reads wait with poll and can be woken from another thread; writes loop until
// everything is sent or a deadline passes.
#include "platform/SerialSettings.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace common {

class SerialDevice {
public:
    SerialDevice();
    ~SerialDevice();
    SerialDevice(const SerialDevice&) = delete;
    SerialDevice& operator=(const SerialDevice&) = delete;

    // Opens an existing tty. Returns an empty string on success, else a readable
    // reason (also when the wake-up event cannot be made); on failure nothing
    // stays open.
    std::string open(const std::string& path, const SerialSettings& settings);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }

    // Applies new line settings to the open device; empty string on success.
    std::string configure(const SerialSettings& settings);

    enum class Wait { Readable, Timeout, Woken, HangUp, Error };
    // Waits for input up to the timeout (negative: no limit). HangUp when the
    // driver reports a hang-up or an error, whatever else it reports.
    Wait waitReadable(std::chrono::milliseconds timeout);
    // Makes a current or the next waitReadable return Woken. Thread-safe.
    void wake();

    // Non-blocking read of what is there: bytes read, 0 when nothing, -1 on error or
    // hang-up (EIO, or no bytes from a line that hung up).
    long read(void* buffer, std::size_t max);
    // The driver reports a hang-up or an error on the open device now.
    bool hungUp() const;
    // Sends all bytes unless the deadline passes first; returns the count sent.
    // Thread-safe: concurrent writes never interleave.
    [[nodiscard]] std::size_t write(const void* data, std::size_t length,
                                    std::chrono::milliseconds deadline = std::chrono::milliseconds(750));
    // Discards what is queued both ways.
    void purge();
    // Bytes waiting in the input queue.
    std::size_t available() const;

private:
    int m_fd = -1;
    std::atomic<int> m_wakeFd;  // made again at open when it could not be made before
    std::string m_path;
    std::mutex m_writeMutex;
};

} // namespace common
