/*
 * Lets an object announce events to any number of handlers. The connections sit in a shared state
 * block: connecting appends a slot, disconnecting marks slots dead, and a separate sweep erases
 * them when no emission is running. Emission walks a copy of the slot list but shares the slots
 * themselves, so one marked dead midway is skipped for the rest of that pass.
 */
#pragma once
// Signals: a handler bound to a receiver node is dropped once that node is freed.
// Emission works on a snapshot, so handlers may connect, disconnect or free things freely.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace eng {

class Node;

namespace detail {
// Slots keep a node's id, so the check for a freed receiver never has to touch the node itself.
bool node_alive(uint64_t id);
uint64_t node_id_of(const Node* node);
}  // namespace detail

template <class... Args>
class Signal {
public:
    using Handler = std::function<void(Args...)>;

    Signal() = default;
    // A copy would share its state with the original, so a connect on one would show up in the
    // other. A move hands the block over and connection ids stay valid.
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    Signal(Signal&&) noexcept = default;
    Signal& operator=(Signal&&) noexcept = default;

    // Returns a connection id (never 0).
    int connect(Handler fn, const Node* receiver = nullptr, bool one_shot = false) {
        auto slot = std::make_shared<Slot>();
        slot->id = _s->next_id++;
        // Receiver 0 marks a slot tied to no node, which skips the liveness test.
        slot->receiver = receiver ? detail::node_id_of(receiver) : 0;
        slot->fn = std::move(fn);
        slot->one_shot = one_shot;
        _s->slots.push_back(slot);
        return slot->id;
    }
    int connect_once(Handler fn, const Node* receiver = nullptr) { return connect(std::move(fn), receiver, true); }

    void disconnect(int id) {
        for (auto& s : _s->slots)
            if (s->id == id) s->alive = false;
        compact();
    }
    void disconnect_receiver(const Node* receiver) {
        uint64_t rid = detail::node_id_of(receiver);
        for (auto& s : _s->slots)
            if (s->receiver == rid) s->alive = false;
        compact();
    }
    void disconnect_all() {
        for (auto& s : _s->slots) s->alive = false;
        compact();
    }
    bool is_connected(int id) const {
        for (auto& s : _s->slots)
            if (s->id == id && s->alive && (!s->receiver || detail::node_alive(s->receiver))) return true;
        return false;
    }
    size_t connection_count() const {
        size_t n = 0;
        for (auto& s : _s->slots)
            if (s->alive && (!s->receiver || detail::node_alive(s->receiver))) ++n;
        return n;
    }

    void emit(Args... args) const {
        // Hold the state: a handler may destroy the object that owns this signal.
        auto state = _s;
        // A slot connected by a handler is missing from this copy, so it first runs on a later
        // emission. The copy also keeps a running handler's slot in memory if it is disconnected
        // meanwhile.
        auto snapshot = state->slots;
        ++state->emitting;
        for (auto& slot : snapshot) {
            if (!slot->alive) continue;
            if (slot->receiver && !detail::node_alive(slot->receiver)) {
                slot->alive = false;
                continue;
            }
            // Cleared before the call, so a handler that emits the same signal again is not run
            // twice.
            if (slot->one_shot) slot->alive = false;
            slot->fn(args...);
        }
        --state->emitting;
        compact_state(*state);
    }
    void operator()(Args... args) const { emit(args...); }

private:
    struct Slot {
        int id = 0;
        uint64_t receiver = 0;
        Handler fn;
        bool one_shot = false;
        bool alive = true;
    };
    struct State {
        std::vector<std::shared_ptr<Slot>> slots;
        int next_id = 1;
        int emitting = 0;
    };
    static void compact_state(State& st) {
        // Emissions can nest, so dead slots wait until the outermost one has brought the counter
        // back to 0.
        if (st.emitting) return;
        std::erase_if(st.slots, [](const std::shared_ptr<Slot>& s) { return !s->alive; });
    }
    void compact() { compact_state(*_s); }

    std::shared_ptr<State> _s = std::make_shared<State>();
};

}  // namespace eng
