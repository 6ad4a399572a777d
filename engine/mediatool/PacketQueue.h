// A 1,024-slot ring (a byte budget for the reader: kMaxBytes, or what
// SetByteBudget gave) of packet copies between the media tool's reader and
// one decoding thread.
//
// Threads: one producer (the stream thread: SetByteBudget, TryPush, Clear) and
// one consumer (a decoding thread: Head, Pop). `mutex_` guards head_, count_,
// bytes_, budget_, borrowed_, fed_, generation_ and the slots' generations. The consumer reads the
// head packet outside the lock: the slot stays in place until Pop, and the producer only writes
// free slots. Clear never frees a head the consumer has borrowed with Head() and not yet popped;
// that packet stays queued until the consumer pops it.
//
// Generations (a seek's serial): every queued packet carries the queue's
// generation at the time it was pushed, and Clear starts a new generation.
// A consumer compares a packet's generation with Generation(): an older one
// (a head borrowed before the Clear) predates the seek and must not be
// decoded; a newer one than the consumer last saw means its decoder must be
// flushed first.
#pragma once

#include <array>
#include <mutex>
#include <vector>

#include "engine/mediatool/FfmpegHandles.h"

namespace tvx {

class PacketQueue {
public:
    static constexpr int kCapacity = 1024;
    // Bytes of packet data the reader fills the queue up to (the reader waits
    // above it while the other queue still has packets to decode): 1,024
    // packets of 1080p would be most of a film's bitrate for half a minute.
    // A network source's queue rides out the network's hiccups with it.
    static constexpr long long kMaxBytes = 4LL * 1024 * 1024;
    // A local file is read as fast as it is asked for: a second or two of
    // 1080p is plenty ahead of the decoder.
    static constexpr long long kLocalMaxBytes = 1LL * 1024 * 1024;

    PacketQueue();
    ~PacketQueue();  // releases every queued packet
    PacketQueue(const PacketQueue&) = delete;
    PacketQueue& operator=(const PacketQueue&) = delete;

    // Producer. The bytes of packet data OverBytes holds the reader at
    // (default kMaxBytes).
    void SetByteBudget(long long bytes);
    // Producer. Appends a copy of `packet` (new data of the same bytes, pts,
    // dts, duration, flags, stream_index; nothing else). Returns false, copying nothing, when
    // the queue is full or the copy cannot be allocated.
    bool TryPush(const AVPacket& packet);
    // Producer. Releases every queued packet except a borrowed head and starts
    // a new generation (the kept head stays in the old one).
    void Clear();

    // Consumer. The oldest packet, which stays queued until Pop; null when
    // empty. `generation`, when given, receives the packet's generation.
    AVPacket* Head(int* generation = nullptr);
    // Consumer. Releases the head packet and advances (no-op when empty).
    void Pop();

    // Any thread. New references to the queued packets, oldest first (what
    // the consumer has still to decode). Empty when out of memory.
    std::vector<PacketPtr> Snapshot() const;

    // Any thread.
    int Count() const;
    bool Full() const { return Count() >= kCapacity; }
    // Holds its byte budget of packet data or more.
    bool OverBytes() const;
    long long Bytes() const;
    // True once any packet was pushed.
    bool Fed() const;
    // The current generation: 0 at construction, one more after each Clear.
    int Generation() const;

private:
    mutable std::mutex mutex_;
    std::array<AVPacket*, kCapacity> slots_{};      // owned; allocated once
    std::array<int, kCapacity> slotGenerations_{};  // guarded by mutex_
    int head_ = 0;                                  // guarded by mutex_
    int count_ = 0;                                 // guarded by mutex_
    long long bytes_ = 0;                           // guarded by mutex_: data of queued packets
    long long budget_ = kMaxBytes;                  // guarded by mutex_
    bool borrowed_ = false;                         // guarded by mutex_: Head() handed out
    bool fed_ = false;                              // guarded by mutex_
    int generation_ = 0;                            // guarded by mutex_
};

}  // namespace tvx
