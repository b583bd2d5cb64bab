#pragma once
// CQueue: the 65,536-byte receive ring between the watch thread (the one
// producer) and the receive thread (the one consumer). One slot always stays
// free, so it holds at most 65,535 bytes. The indices are atomics: the producer
// publishes m_nHead with release after storing, the consumer reads it with
// acquire before taking, and the same the other way round for m_nTail.
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

class CQueue {
public:
    static constexpr int kRingSize = 65536;
    static constexpr int kCapacity = kRingSize - 1;

    CQueue();
    virtual ~CQueue() = default;
    CQueue(const CQueue&) = delete;
    CQueue& operator=(const CQueue&) = delete;

    // Empties the ring and zeroes it. Only while neither thread uses it.
    void Clear();
    int GetSize() const;
    int GetFree() const { return kCapacity - GetSize(); }
    // 1 if stored, 0 when full.
    int PutByte(std::uint8_t byte);
    // 1 if a byte was taken, 0 when empty (the output is then left alone).
    int GetByte(std::uint8_t& byte);

    // Bulk forms of the same: store/take as many as fit/are held, return the count.
    std::size_t Put(const std::uint8_t* bytes, std::size_t count);
    std::size_t Get(std::uint8_t* out, std::size_t max);

    // The producer's test before queuing n bytes at once.
    static bool Fits(int size, int n) { return kRingSize - size > n; }

    int Head() const { return m_nHead.load(std::memory_order_acquire); }
    int Tail() const { return m_nTail.load(std::memory_order_acquire); }

private:
    std::array<std::uint8_t, kRingSize> m_Buffer;
    std::atomic<int> m_nHead{0};  // written by the producer only
    std::atomic<int> m_nTail{0};  // written by the consumer only
};
