#pragma once
// The receive log "Queued.log": every byte that entered the receive ring, in
// arrival order, as "%02x " (two lower-case hex digits and a space), no line
// breaks. Emptied at each open and made mode 0600 (created so, or set so when
// it is the user's own); a symbolic link in its place is refused rather than
// followed. Used by the watch thread only.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

class ReceiveLog {
public:
    static constexpr const char* kDefaultName = "Queued.log";

    ReceiveLog() = default;
    ~ReceiveLog();
    ReceiveLog(const ReceiveLog&) = delete;
    ReceiveLog& operator=(const ReceiveLog&) = delete;

    // Creates or empties the file; false when it cannot (the link then runs without a log).
    bool Open(const std::string& path = kDefaultName);
    void Write(const std::uint8_t* bytes, std::size_t count);
    void Close();
    bool IsOpen() const { return m_pLogFile != nullptr; }

private:
    std::FILE* m_pLogFile = nullptr;
};
