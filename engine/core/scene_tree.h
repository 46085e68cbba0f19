#pragma once
// The scene tree and its main loop: fixed 60 Hz physics ticks (with capped catch-up), then one
// frame; groups, deferred calls, end-of-frame deletion, coroutine scheduling and services.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/node_ref.h"
#include "engine/core/signal.h"
#include "engine/core/task.h"

namespace eng {

class SceneTree {
public:
    // What a measuring run is told of each part of a tick and a frame (nothing is timed while
    // no meter is set): a node's update, the physics step's listeners, the coroutines, the
    // frame's end (its listeners, deferred calls and deletions).
    enum class Part { Tick, Frame, PhysicsStep, Tasks, FrameEnd };
    class CostMeter {
    public:
        virtual ~CostMeter() = default;
        // node: the node updated, null for the parts that are no node's.
        virtual void spent(const Node* node, Part part, uint64_t nsec) = 0;
    };

    static constexpr int TICKS_PER_SECOND = 60;
    static constexpr double TICK = 1.0 / TICKS_PER_SECOND;

    SceneTree();
    ~SceneTree();
    SceneTree(const SceneTree&) = delete;
    SceneTree& operator=(const SceneTree&) = delete;

    Node* root() const { return _root.get(); }

    // One pass of the main loop for real_delta seconds of wall time: as many physics ticks as
    // the scaled time asks (at most max_catch_up), then one frame.
    void iteration(double real_delta);
    // One physics tick: nodes' physics updates by priority, then the physics_step hook, then
    // coroutines waiting on ticks.
    void physics_tick();
    // One frame: nodes' updates by priority, coroutines, deferred calls, then deletions.
    void process_frame(double delta);
    // Test helper: n ticks, each followed by a frame of one tick's length.
    void step(int ticks = 1);

    uint64_t frame_count() const { return _frames; }
    uint64_t tick_count() const { return _ticks; }
    double time() const { return _time; }                  // scaled scene seconds
    double physics_fraction() const { return _accum / TICK; }  // for interpolation between ticks
    void set_time_scale(double s) { _time_scale = s < 0 ? 0 : s; }
    double time_scale() const { return _time_scale; }
    int max_catch_up = 8;
    // Time spent in the last frame's node updates and in the last tick, in microseconds.
    uint64_t last_process_usec() const { return _process_usec; }
    uint64_t last_physics_usec() const { return _physics_usec; }
    // Not owned; null for none (the bench's seam).
    CostMeter* cost_meter = nullptr;

    // Groups, in the order nodes joined. Refs, so a caller that keeps them finds out when a
    // node is freed; with a type, only the members of that type.
    template <class T = Node>
    std::vector<NodeRef<T>> nodes_in_group(const std::string& group) const {
        std::vector<NodeRef<T>> out;
        for (Node* n : group_members(group))
            if (T* t = dynamic_cast<T*>(n)) out.emplace_back(t);
        return out;
    }
    template <class T = Node>
    NodeRef<T> first_in_group(const std::string& group) const {
        for (Node* n : group_members(group))
            if (T* t = dynamic_cast<T*>(n)) return NodeRef<T>(t);
        return {};
    }
    void call_group(const std::string& group, const std::function<void(Node*)>& fn) const;
    size_t node_count() const;

    void call_deferred(std::function<void()> fn, uint64_t owner_id = 0);
    void start_task(Node* owner, Task task);
    size_t task_count() const { return _roots.size(); }

    void quit(int code = 0) {
        _quit = true;
        _exit_code = code;
    }
    bool quit_requested() const { return _quit; }
    int exit_code() const { return _exit_code; }

    // Engine services (physics world, renderer, audio) kept per tree, by type.
    template <class T>
    T* service() const {
        auto it = _services.find(std::type_index(typeid(T)));
        return it == _services.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    template <class T>
    T* set_service(std::unique_ptr<T> s) {
        T* raw = s.get();
        _service_order.push_back(std::type_index(typeid(T)));
        _services[std::type_index(typeid(T))] = std::shared_ptr<void>(std::move(s));
        return raw;
    }

    // Hooks for engine modules.
    Signal<double> physics_step;   // after the nodes' physics updates, once a tick
    Signal<double> frame_end;      // after the nodes' updates and coroutines, before deletions

    // The tree that is running (the last one built); engine modules use it when given none.
    static SceneTree* current() { return s_current; }

private:
    friend class Node;
    friend void detail::register_wait(Task::Handle, TaskWait);
    void structure_changed() { _lists_dirty = true; }
    const std::vector<Node*>& group_members(const std::string& group) const;
    void group_add(const std::string& g, Node* n);
    void group_remove(const std::string& g, Node* n);
    void queue_delete(Node* n) { _delete_queue.push_back(n->instance_id()); }
    void node_destroyed(Node* n);
    void rebuild_lists();
    void poll_tasks(bool after_tick);
    void cancel_orphaned_tasks();
    void flush_deferred();
    void flush_deletions();

    struct Wait {
        Task::Handle root;
        Task::Handle leaf;
        TaskWait wait;
    };
    struct Root {
        Task::Handle handle;
        uint64_t owner = 0;
    };

    std::unique_ptr<Node> _root;
    std::vector<uint64_t> _process_list;
    std::vector<uint64_t> _physics_list;
    bool _lists_dirty = true;
    std::unordered_map<std::string, std::vector<Node*>> _groups;
    std::vector<std::pair<std::function<void()>, uint64_t>> _deferred;
    std::vector<uint64_t> _delete_queue;
    std::vector<Root> _roots;
    std::vector<Wait> _waits;
    std::unordered_map<std::type_index, std::shared_ptr<void>> _services;
    std::vector<std::type_index> _service_order;
    uint64_t _frames = 0;
    uint64_t _ticks = 0;
    double _time = 0.0;
    double _accum = 0.0;
    double _time_scale = 1.0;
    uint64_t _process_usec = 0;
    uint64_t _physics_usec = 0;
    bool _quit = false;
    int _exit_code = 0;
    static SceneTree* s_current;
};

}  // namespace eng
