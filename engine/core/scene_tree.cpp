/*
 * Drives the node tree through fixed physics ticks and variable frames, and runs the coroutines,
 * deferred calls and deletions that go with them. iteration() turns real time into zero or more
 * ticks followed by one frame. Each tick or frame updates nodes from a sorted id list, advances
 * its counter and then polls waiting tasks; a frame ends with the frame_end signal, deferred calls
 * and deletions, in that order. User code may change the tree at almost every step, so work lists
 * hold ids that are looked up again just before use.
 */
#include "engine/core/scene_tree.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "engine/core/clock.h"
#include "engine/core/log.h"

namespace eng {

SceneTree* SceneTree::s_current = nullptr;

SceneTree::SceneTree() {
    _root = std::make_unique<Node>("root");
    s_current = this;
    _root->propagate_enter(this);
    _root->propagate_ready();
}

SceneTree::~SceneTree() {
    // Coroutine frames may hold node refs and signal connections: drop them first.
    for (auto& r : _roots)
        if (r.handle) r.handle.destroy();
    _roots.clear();
    _waits.clear();
    // The exit pass runs while all nodes are intact and have valid ids; destroy() then invalidates
    // the ids and frees the nodes.
    _root->propagate_exit();
    Node::destroy(std::move(_root));
    // Services last, newest first.
    for (auto it = _service_order.rbegin(); it != _service_order.rend(); ++it) _services.erase(*it);
    // A tree created later may have taken over s_current, and then it must stay.
    if (s_current == this) s_current = nullptr;
}

void SceneTree::iteration(double real_delta) {
    if (real_delta < 0) real_delta = 0;
    double scaled = real_delta * _time_scale;
    _accum += scaled;
    int n = 0;
    // Runs whole ticks and keeps the remainder for the next call. With 6.5 ticks accumulated and a
    // cap of 4, four run, 2.5 are left and fmod keeps 0.5. The frame afterwards still gets the
    // full scaled delta.
    while (_accum >= TICK && n < max_catch_up) {
        physics_tick();
        _accum -= TICK;
        ++n;
    }
    // Dropped time beyond the catch-up cap is forgotten: the game slows instead of spiralling.
    if (_accum >= TICK) _accum = std::fmod(_accum, TICK);
    process_frame(scaled);
}

// Runs one frame per tick and bypasses the accumulator and the time scale, so the deltas do not
// depend on real time.
void SceneTree::step(int ticks) {
    for (int i = 0; i < ticks; ++i) {
        physics_tick();
        process_frame(TICK);
    }
}

// Walks the tree parent first to number the nodes, then sorts by priority and that number.
// Siblings A, B, C with priorities 0, -1, 0 run as B, A, C. The numbers are unique, so the result
// is fully determined without a stable sort.
void SceneTree::rebuild_lists() {
    if (!_lists_dirty) return;
    _lists_dirty = false;
    struct Entry {
        int prio;
        size_t order;
        uint64_t id;
    };
    std::vector<Entry> proc, phys;
    size_t order = 0;
    std::function<void(Node*)> walk = [&](Node* n) {
        ++order;
        if (n->_processing) proc.push_back({n->_process_priority, order, n->_id});
        if (n->_physics_processing) phys.push_back({n->_physics_priority, order, n->_id});
        for (auto& c : n->_children) walk(c.get());
    };
    walk(_root.get());
    auto by = [](const Entry& a, const Entry& b) { return a.prio != b.prio ? a.prio < b.prio : a.order < b.order; };
    std::sort(proc.begin(), proc.end(), by);
    std::sort(phys.begin(), phys.end(), by);
    _process_list.clear();
    _physics_list.clear();
    for (auto& e : proc) _process_list.push_back(e.id);
    for (auto& e : phys) _physics_list.push_back(e.id);
}

namespace {

uint64_t nsec_now() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// Times one part for the meter, when there is one.
template <class F>
void metered(SceneTree::CostMeter* meter, const Node* node, SceneTree::Part part, F&& f) {
    // Without a meter the part runs with no clock reads.
    if (!meter) {
        f();
        return;
    }
    const uint64_t t0 = nsec_now();
    f();
    meter->spent(node, part, nsec_now() - t0);
}

}  // namespace

void SceneTree::physics_tick() {
    uint64_t t0 = Clock::ticks_usec();
    rebuild_lists();
    // A snapshot: nodes added during the tick start with the next one.
    std::vector<uint64_t> list = _physics_list;
    for (uint64_t id : list) {
        Node* n = Node::from_instance_id(id);
        // An update earlier in this tick may have freed this node, taken it out of the tree or
        // switched its processing off, so all three are checked again.
        if (n && n->_tree == this && n->_physics_processing)
            metered(cost_meter, n, Part::Tick, [&] { n->_physics_process(TICK); });
    }
    metered(cost_meter, nullptr, Part::PhysicsStep, [&] { physics_step.emit(TICK); });
    // Counted before polling, so a task waiting for this tick number resumes within this tick.
    ++_ticks;
    metered(cost_meter, nullptr, Part::Tasks, [&] { poll_tasks(true); });
    _physics_usec = Clock::ticks_usec() - t0;
}

void SceneTree::process_frame(double delta) {
    uint64_t t0 = Clock::ticks_usec();
    rebuild_lists();
    std::vector<uint64_t> list = _process_list;
    for (uint64_t id : list) {
        Node* n = Node::from_instance_id(id);
        if (n && n->_tree == this && n->_processing) metered(cost_meter, n, Part::Frame, [&] { n->_process(delta); });
    }
    // Time and frame count advance after the node updates, so _process still sees the previous
    // values while the tasks polled below see the new ones.
    _time += delta;
    ++_frames;
    metered(cost_meter, nullptr, Part::Tasks, [&] { poll_tasks(false); });
    metered(cost_meter, nullptr, Part::FrameEnd, [&] {
        frame_end.emit(delta);
        // Deferred calls come before deletions: a node queued for deletion still gets its deferred
        // calls, and a queue_free made inside one takes effect in this same frame.
        flush_deferred();
        flush_deletions();
    });
    _process_usec = Clock::ticks_usec() - t0;
}

// Returns the live list, which changes as nodes join or leave, so code that may alter the group
// while looping should go through call_group. An unknown group yields a shared empty list.
const std::vector<Node*>& SceneTree::group_members(const std::string& group) const {
    static const std::vector<Node*> none;
    auto it = _groups.find(group);
    return it == _groups.end() ? none : it->second;
}

void SceneTree::call_group(const std::string& group, const std::function<void(Node*)>& fn) const {
    // Ids are copied first because fn may change the group or free members. Freed members are
    // skipped, but one that merely left the group during the loop is still called.
    std::vector<uint64_t> ids;
    for (Node* n : group_members(group)) ids.push_back(n->instance_id());
    for (uint64_t id : ids)
        if (Node* n = Node::from_instance_id(id)) fn(n);
}

size_t SceneTree::node_count() const {
    size_t n = 0;
    std::function<void(const Node*)> walk = [&](const Node* x) {
        ++n;
        for (auto& c : x->children()) walk(c.get());
    };
    walk(_root.get());
    return n;
}

void SceneTree::group_add(const std::string& g, Node* n) {
    auto& v = _groups[g];
    if (std::find(v.begin(), v.end(), n) == v.end()) v.push_back(n);
}

void SceneTree::group_remove(const std::string& g, Node* n) {
    auto it = _groups.find(g);
    if (it == _groups.end()) return;
    std::erase(it->second, n);
}

void SceneTree::node_destroyed(Node* n) {
    // Groups hold raw pointers, so leaving one behind would dangle.
    for (auto& g : n->_groups) group_remove(g, n);
    _lists_dirty = true;
}

void SceneTree::call_deferred(std::function<void()> fn, uint64_t owner_id) { _deferred.emplace_back(std::move(fn), owner_id); }

void SceneTree::flush_deferred() {
    // Calls queued by deferred calls run in the same flush, up to a sane bound.
    for (int round = 0; round < 16 && !_deferred.empty(); ++round) {
        // Moving the batch out lets the calls queue more without disturbing this loop. Anything
        // left after 16 rounds stays queued for the next frame.
        auto batch = std::move(_deferred);
        _deferred.clear();
        for (auto& [fn, owner] : batch) {
            // Owner id 0 means the call belongs to no node and is not skipped.
            if (owner && !Node::from_instance_id(owner)) continue;
            fn();
        }
    }
}

void SceneTree::flush_deletions() {
    for (int round = 0; round < 16 && !_delete_queue.empty(); ++round) {
        auto batch = std::move(_delete_queue);
        _delete_queue.clear();
        for (uint64_t id : batch) {
            Node* n = Node::from_instance_id(id);
            if (!n) continue;  // freed with an ancestor already
            if (n == _root.get()) {
                Log::warn("SceneTree: the root cannot be freed");
                continue;
            }
            // remove_child runs the exit hooks while the ids are still valid; destroy then
            // invalidates the subtree and frees it. If a hook has already moved the node
            // elsewhere, remove_child returns nullptr and destroy does nothing.
            if (Node* p = n->parent()) Node::destroy(p->remove_child(n));
        }
    }
    // Tasks end in the same flush as their owners instead of waiting for the next poll.
    if (!_roots.empty()) cancel_orphaned_tasks();
}

// Takes the coroutine handle over from the Task, so from here on the tree destroys it. The promise
// is filled in and the root listed before the first resume, because a wait registered during that
// resume reads the tree and root from the promise. A task that finishes without waiting is removed
// at once.
void SceneTree::start_task(Node* owner, Task task) {
    if (!task.valid()) return;
    Task::Handle h = task.release();
    auto& p = h.promise();
    p.tree = this;
    p.owner = owner ? owner->instance_id() : 0;
    p.root = h;
    _roots.push_back({h, p.owner});
    h.resume();
    if (h.done()) {
        std::erase_if(_roots, [&](const Root& r) { return r.handle == h; });
        h.destroy();
    }
}

void SceneTree::cancel_orphaned_tasks() {
    auto owner_gone = [](uint64_t owner) { return owner != 0 && !Node::from_instance_id(owner); };
    std::vector<Task::Handle> dead;
    for (auto& r : _roots)
        if (owner_gone(r.owner)) dead.push_back(r.handle);
    if (dead.empty()) return;
    // Waits and roots are removed before the frames are destroyed, so no list still holds a dead
    // handle while destructors of the coroutine's locals run.
    std::erase_if(_waits, [&](const Wait& w) { return std::find(dead.begin(), dead.end(), w.root) != dead.end(); });
    std::erase_if(_roots, [&](const Root& r) { return std::find(dead.begin(), dead.end(), r.handle) != dead.end(); });
    for (auto h : dead) h.destroy();
}

void SceneTree::poll_tasks(bool after_tick) {
    if (_waits.empty() && _roots.empty()) return;
    // Roots whose owner is gone are cancelled before anything resumes.
    cancel_orphaned_tasks();
    auto owner_gone = [](uint64_t owner) { return owner != 0 && !Node::from_instance_id(owner); };

    std::vector<Wait> ready;
    std::vector<Wait> keep;
    for (auto& w : _waits) {
        bool go = false;
        // Tick waits are checked only after a physics tick and the other kinds only after a frame,
        // so a task resumes in the phase it waited for.
        switch (w.wait.kind) {
            case TaskWait::Kind::Ticks: go = after_tick && _ticks >= w.wait.target; break;
            case TaskWait::Kind::Frames: go = !after_tick && _frames >= w.wait.target; break;
            // The small slack absorbs rounding in the summed time: adding 0.1 ten times gives
            // slightly less than 1.0, yet a wait until 1.0 should end there.
            case TaskWait::Kind::Seconds: go = !after_tick && _time + 1e-9 >= w.wait.time; break;
            case TaskWait::Kind::Flag: go = !after_tick && w.wait.flag && *w.wait.flag; break;
        }
        (go ? ready : keep).push_back(std::move(w));
    }
    // Stored before any task resumes, so new waits join the live list and are first examined at
    // the next poll, which keeps a looping task from running forever in one poll.
    _waits = std::move(keep);
    for (auto& w : ready) {
        // A task earlier in this batch may have freed the owner of this one.
        auto it = std::find_if(_roots.begin(), _roots.end(), [&](const Root& r) { return r.handle == w.root; });
        if (it == _roots.end()) continue;
        if (owner_gone(it->owner)) {
            std::erase_if(_waits, [&](const Wait& x) { return x.root == w.root; });
            auto h = it->handle;
            _roots.erase(it);
            h.destroy();
            continue;
        }
        // Resumes the coroutine that registered the wait, then tests the root, since that is the
        // handle the tree owns. The root is searched for again because resuming may start tasks,
        // which can move the entries of _roots and invalidate the iterator.
        w.leaf.resume();
        if (w.root.done()) {
            std::erase_if(_roots, [&](const Root& r) { return r.handle == w.root; });
            w.root.destroy();
        }
    }
}

namespace detail {
void register_wait(Task::Handle leaf, TaskWait wait) {
    SceneTree* t = leaf.promise().tree;
    if (!t) {
        Log::warn("Task: awaited outside a scene tree; it will not resume");
        return;
    }
    // Keeps both handles: the leaf is what gets resumed, the root is what cancellation matches on.
    t->_waits.push_back({leaf.promise().root, leaf, std::move(wait)});
}
uint64_t tree_frame(SceneTree* t) { return t ? t->frame_count() : 0; }
uint64_t tree_tick(SceneTree* t) { return t ? t->tick_count() : 0; }
double tree_time(SceneTree* t) { return t ? t->time() : 0.0; }
}  // namespace detail

}  // namespace eng
