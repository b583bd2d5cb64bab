/*
 * Single-producer single-consumer byte ring. Put copies into the free space from head and then
 * publishes the new head. Get copies from tail up to head and then publishes the new tail. Each
 * splits its copy in two where it wraps past the buffer end. Counts are head minus tail modulo the
 * ring size, so equal indices mean empty.
 */
#include "core/Queue.h"

#include <algorithm>
#include <cstring>

namespace {

// Wraps an index: advance(65530, 10) is 4.
constexpr int advance(int index, int by) { return (index + by) % CQueue::kRingSize; }

} // namespace

CQueue::CQueue()
{
    Clear();
}

void CQueue::Clear()
{
    m_Buffer.fill(0);
    m_nHead.store(0, std::memory_order_release);
    m_nTail.store(0, std::memory_order_release);
}

int CQueue::GetSize() const
{
    const int head = m_nHead.load(std::memory_order_acquire);
    const int tail = m_nTail.load(std::memory_order_acquire);
    return (head - tail + kRingSize) % kRingSize;
}

int CQueue::PutByte(std::uint8_t byte)
{
    return Put(&byte, 1) == 1 ? 1 : 0;
}

int CQueue::GetByte(std::uint8_t& byte)
{
    return Get(&byte, 1) == 1 ? 1 : 0;
}

std::size_t CQueue::Put(const std::uint8_t* bytes, std::size_t count)
{
    const int head = m_nHead.load(std::memory_order_relaxed);  // ours
    const int tail = m_nTail.load(std::memory_order_acquire);
    // With head 10 and tail 20, 65526 bytes are held and 9 are free; the slot kept free stops a
    // full ring from looking empty.
    const int free = kCapacity - (head - tail + kRingSize) % kRingSize;
    const std::size_t n = std::min<std::size_t>(count, static_cast<std::size_t>(free));
    // The first copy runs from head to the buffer end and the second copies the wrapped rest from
    // index 0; without a wrap it copies zero bytes.
    const std::size_t first = std::min<std::size_t>(n, static_cast<std::size_t>(kRingSize - head));
    std::memcpy(m_Buffer.data() + head, bytes, first);
    std::memcpy(m_Buffer.data(), bytes + first, n - first);
    // Released only after both copies, so the consumer never sees head pass bytes not yet written.
    m_nHead.store(advance(head, static_cast<int>(n)), std::memory_order_release);
    return n;
}

std::size_t CQueue::Get(std::uint8_t* out, std::size_t max)
{
    const int tail = m_nTail.load(std::memory_order_relaxed);  // ours
    const int head = m_nHead.load(std::memory_order_acquire);
    const int held = (head - tail + kRingSize) % kRingSize;
    const std::size_t n = std::min<std::size_t>(max, static_cast<std::size_t>(held));
    const std::size_t first = std::min<std::size_t>(n, static_cast<std::size_t>(kRingSize - tail));
    std::memcpy(out, m_Buffer.data() + tail, first);
    std::memcpy(out + first, m_Buffer.data(), n - first);
    // Released after copying out, so the producer reuses only slots already read.
    m_nTail.store(advance(tail, static_cast<int>(n)), std::memory_order_release);
    return n;
}
