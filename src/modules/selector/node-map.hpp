#pragma once
// A small hash map from tree nodes to values, for the partial results the
// selector matcher remembers. Open addressing over one array that starts
// empty and doubles when half full, so a map costs memory in proportion to
// the nodes it holds (not to the document) and nothing until the first insert.

#include <cstddef>
#include <cstdint>
#include <vector>

struct myhtml_tree_node;

namespace selector {

template <typename Value>
class NodeMap {
  public:
    // The value stored for `key`, or null.
    const Value* Find(const myhtml_tree_node* key) const {
        if (slots_.empty()) return nullptr;
        for (std::size_t i = Home(key);; i = (i + 1) & Mask()) {
            const Slot& slot = slots_[i];
            if (slot.key == key) return &slot.value;
            if (!slot.key) return nullptr;
        }
    }

    // Stores `value` for `key` unless the map holds `key` already.
    void Insert(const myhtml_tree_node* key, Value value) {
        if (2 * (size_ + 1) > slots_.size()) Grow();
        Place(key, value);
    }

  private:
    struct Slot {
        const myhtml_tree_node* key = nullptr;
        Value value{};
    };

    std::size_t Mask() const { return slots_.size() - 1; }

    std::size_t Home(const myhtml_tree_node* key) const {
        auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(key));
        bits *= 0x9E3779B97F4A7C15u;  // Fibonacci hashing: the high bits mix all of the key
        return static_cast<std::size_t>(bits >> 32) & Mask();
    }

    void Place(const myhtml_tree_node* key, Value value) {
        for (std::size_t i = Home(key);; i = (i + 1) & Mask()) {
            Slot& slot = slots_[i];
            if (slot.key == key) return;
            if (!slot.key) {
                slot.key = key;
                slot.value = value;
                ++size_;
                return;
            }
        }
    }

    void Grow() {
        std::vector<Slot> old(slots_.empty() ? 16 : 2 * slots_.size());
        old.swap(slots_);
        size_ = 0;
        for (const Slot& slot : old)
            if (slot.key) Place(slot.key, slot.value);
    }

    std::vector<Slot> slots_;
    std::size_t size_ = 0;
};

}  // namespace selector
