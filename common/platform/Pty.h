#pragma once
// A pseudo-terminal pair for simulators and tests: the master side plays the
// device, the slave path is what the program under test opens.
#include <chrono>
#include <string>

namespace common {

class Pty {
public:
    Pty();  // throws std::runtime_error when no pair can be had
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int masterFd() const { return m_master; }
    const std::string& slavePath() const { return m_slavePath; }

    // Writes all bytes to the master (blocking up to the timeout); returns the count.
    std::size_t write(const void* data, std::size_t length,
                      std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // Reads what arrives within the timeout: bytes read, 0 on time-out, -1 when the
    // slave side is closed or on error.
    long read(void* buffer, std::size_t max, std::chrono::milliseconds timeout);
    void close();
    // Stops (or lets go again) what the program writes to the slave side, as a
    // device that holds the line does: its writes are taken no more.
    bool holdSlaveOutput(bool hold);
    // True while a program has the slave side open in exclusive mode
    // (TIOCEXCL), as the tools' serial device does from open to close.
    bool slaveHeldExclusively() const;

private:
    int m_master = -1;
    int m_slaveKeep = -1;  // keeps the slave alive between openers
    std::string m_slavePath;
};

} // namespace common
