/*
 * Implements the fixed ring of preallocated packets. The producer reserves the tail index under
 * the lock, fills that slot without the lock, then publishes it by raising count_. The consumer
 * borrows the head with Head and releases it with Pop. Clear and Snapshot walk the queued range
 * from head_ for count_ slots, wrapping modulo kCapacity.
 */
#include "engine/mediatool/PacketQueue.h"

#include <cstring>
#include <new>

namespace tvx {

PacketQueue::PacketQueue() {
    // Every slot is allocated up front, so pushes allocate only packet data, never AVPacket
    // structs.
    for (auto& slot : slots_) {
        slot = av_packet_alloc();
        if (!slot) throw std::bad_alloc();
    }
}

PacketQueue::~PacketQueue() {
    for (auto& slot : slots_) av_packet_free(&slot);
}

bool PacketQueue::TryPush(const AVPacket& packet) {
    int tail;
    {
        std::lock_guard lock(mutex_);
        if (count_ >= kCapacity) return false;
        tail = (head_ + count_) % kCapacity;
    }
    // The tail slot is free and invisible to the consumer until count_ grows.
    AVPacket* slot = slots_[tail];
    // Drops anything the slot still references before giving it a fresh buffer.
    av_packet_unref(slot);
    // On failure count_ is untouched, so the slot stays unpublished and the push copies nothing.
    if (av_new_packet(slot, packet.size) < 0) return false;
    if (packet.size > 0) std::memcpy(slot->data, packet.data, packet.size);
    slot->pts = packet.pts;
    slot->dts = packet.dts;
    slot->duration = packet.duration;
    slot->flags = packet.flags;
    slot->stream_index = packet.stream_index;
    std::lock_guard lock(mutex_);
    slotGenerations_[tail] = generation_;
    ++count_;
    bytes_ += slot->size;
    fed_ = true;
    return true;
}

void PacketQueue::Clear() {
    std::lock_guard lock(mutex_);
    // With a borrowed head, index 0 is skipped: with 5 queued, 4 are released and count_ becomes
    // 1, with head_ unchanged.
    int keep = (borrowed_ && count_ > 0) ? 1 : 0;
    for (int i = keep; i < count_; ++i) {
        AVPacket* slot = slots_[(head_ + i) % kCapacity];
        bytes_ -= slot->size;
        av_packet_unref(slot);
    }
    count_ = keep;
    ++generation_;
}

std::vector<PacketPtr> PacketQueue::Snapshot() const {
    std::lock_guard lock(mutex_);
    std::vector<PacketPtr> out;
    out.reserve(static_cast<size_t>(count_));
    for (int i = 0; i < count_; ++i) {
        // Only the producer writes a slot, and only a free one: a queued
        // slot is read here while the consumer may read it too.
        PacketPtr copy(av_packet_clone(slots_[(head_ + i) % kCapacity]));
        // If one clone fails, the copies made so far are freed with the vector and the result is
        // empty.
        if (!copy) return {};
        out.push_back(std::move(copy));
    }
    return out;
}

AVPacket* PacketQueue::Head(int* generation) {
    std::lock_guard lock(mutex_);
    if (count_ == 0) return nullptr;
    // Stays set until Pop, which tells Clear to spare this slot.
    borrowed_ = true;
    if (generation) *generation = slotGenerations_[head_];
    return slots_[head_];
}

void PacketQueue::Pop() {
    std::lock_guard lock(mutex_);
    borrowed_ = false;
    if (count_ == 0) return;
    bytes_ -= slots_[head_]->size;
    av_packet_unref(slots_[head_]);
    head_ = (head_ + 1) % kCapacity;
    --count_;
}

int PacketQueue::Count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

void PacketQueue::SetByteBudget(long long bytes) {
    std::lock_guard lock(mutex_);
    // Zero or negative restores the default kMaxBytes.
    budget_ = bytes > 0 ? bytes : kMaxBytes;
}

bool PacketQueue::OverBytes() const {
    std::lock_guard lock(mutex_);
    return bytes_ >= budget_;
}

long long PacketQueue::Bytes() const {
    std::lock_guard lock(mutex_);
    return bytes_;
}

int PacketQueue::Generation() const {
    std::lock_guard lock(mutex_);
    return generation_;
}

bool PacketQueue::Fed() const {
    std::lock_guard lock(mutex_);
    return fed_;
}

}  // namespace tvx
