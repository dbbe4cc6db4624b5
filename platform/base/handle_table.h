// Tables that turn the system's opaque handles into the platform's objects.
//
// A handle value is (kind << 28) | (generation << 17) | (index << 1): it fits
// in 32 bits, is never zero, and leaves bit 0 free, so a caller that sets that
// bit (as SetForegroundWindow callers do) still reaches the same object. A
// freed slot gets a new generation, so a stale handle finds nothing instead of
// reaching the object that took its slot. Slots are reused only once the
// table has all it may have, oldest freed first, so that the generations of
// one slot come round again only after hundreds of millions of handles.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace veltrane::platform {

enum class HandleKind : uint32_t {
    Window = 1,
    DeviceContext = 2,
    GdiObject = 3,
    Icon = 4,
    Kernel = 5,
    Resource = 6,
    Accelerator = 7,
    Menu = 8,
    Module = 9,
};

inline uint32_t handle_value(const void* handle) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle)); }

template <typename Handle>
Handle to_handle(uint32_t value) { return reinterpret_cast<Handle>(static_cast<uintptr_t>(value)); }

template <typename T>
class HandleTable {
public:
    explicit HandleTable(HandleKind kind) : kind_(kind) {}

    // Stores the object and returns its handle value. When the table is
    // full, or has no more than keep_free slots left, it returns 0 and the
    // object is freed.
    uint32_t add(std::unique_ptr<T> object, size_t keep_free = 0)
    {
        if (kMaxSlots - size() <= keep_free)
            return 0;
        size_t index = 0;
        if (slots_.size() < kMaxSlots) {
            index = slots_.size();
            slots_.push_back(Slot {});
        } else if (!free_.empty()) {
            index = free_.front();
            free_.pop_front();
        } else {
            return 0;
        }
        Slot& slot = slots_[index];
        slot.object = std::move(object);
        return encode(index, slot.generation);
    }

    T* find(uint32_t value) const
    {
        const Slot* slot = slot_of(value);
        return slot ? slot->object.get() : nullptr;
    }

    template <typename Handle>
    T* find(Handle handle) const { return find(handle_value(handle)); }

    std::unique_ptr<T> remove(uint32_t value)
    {
        Slot* slot = const_cast<Slot*>(slot_of(value));
        if (!slot)
            return nullptr;
        std::unique_ptr<T> object = std::move(slot->object);
        slot->generation = (slot->generation + 1) & kGenerationMask;
        if (slot->generation == 0)
            slot->generation = 1;
        free_.push_back(static_cast<size_t>(slot - slots_.data()));
        return object;
    }

    template <typename Handle>
    std::unique_ptr<T> remove(Handle handle) { return remove(handle_value(handle)); }

    // Every live object with its handle value, in slot order.
    template <typename Visit>
    void for_each(Visit visit) const
    {
        for (size_t index = 0; index < slots_.size(); ++index) {
            if (slots_[index].object)
                visit(encode(index, slots_[index].generation), *slots_[index].object);
        }
    }

    size_t size() const { return slots_.size() - free_.size(); }

    void clear()
    {
        slots_.clear();
        free_.clear();
    }

private:
public:
    static constexpr size_t kMaxSlots = 1u << 16;

private:
    static constexpr uint32_t kGenerationMask = (1u << 11) - 1;

    struct Slot {
        std::unique_ptr<T> object;
        uint32_t generation = 1;
    };

    uint32_t encode(size_t index, uint32_t generation) const
    {
        return (static_cast<uint32_t>(kind_) << 28) | (generation << 17) | (static_cast<uint32_t>(index) << 1);
    }

    const Slot* slot_of(uint32_t value) const
    {
        value &= ~1u;
        if ((value >> 28) != static_cast<uint32_t>(kind_))
            return nullptr;
        size_t index = (value >> 1) & 0xFFFF;
        uint32_t generation = (value >> 17) & kGenerationMask;
        if (index >= slots_.size() || slots_[index].generation != generation || !slots_[index].object)
            return nullptr;
        return &slots_[index];
    }

    HandleKind kind_;
    std::vector<Slot> slots_;
    std::deque<size_t> free_;
};

} // namespace veltrane::platform
