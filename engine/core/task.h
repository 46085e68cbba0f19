#pragma once
// Coroutines for long jobs (loading stages, streaming, scripted scenes). A Task is started
// with Node::start or SceneTree::start_task and belongs to a node: once that node is freed the
// coroutine is never resumed again and its frame is destroyed.
//
//   eng::Task Loader::stages() {
//       co_await eng::frames(2);
//       co_await eng::seconds(0.5);
//       co_await eng::on_signal(done_signal);
//       co_await sub_stage();   // another Task
//   }
#include <coroutine>
#include <cstdint>
#include <memory>

#include "engine/core/signal.h"

namespace eng {

class SceneTree;

class Task {
public:
    struct promise_type {
        SceneTree* tree = nullptr;
        uint64_t owner = 0;
        std::coroutine_handle<promise_type> root;  // the outermost task of a chain
        std::coroutine_handle<> continuation;      // the task awaiting this one

        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept {
                auto c = h.promise().continuation;
                return c ? c : std::noop_coroutine();
            }
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : _h(h) {}
    Task(Task&& o) noexcept : _h(o._h) { o._h = {}; }
    Task& operator=(Task&& o) noexcept {
        if (this != &o) {
            if (_h) _h.destroy();
            _h = o._h;
            o._h = {};
        }
        return *this;
    }
    Task(const Task&) = delete;
    ~Task() {
        if (_h) _h.destroy();
    }

    bool valid() const { return bool(_h); }
    bool done() const { return !_h || _h.done(); }
    Handle release() {
        auto h = _h;
        _h = {};
        return h;
    }

    // Awaiting a sub-task runs it inside the caller's chain.
    bool await_ready() const noexcept { return !_h || _h.done(); }
    std::coroutine_handle<> await_suspend(Handle parent) noexcept {
        auto& p = _h.promise();
        p.continuation = parent;
        p.tree = parent.promise().tree;
        p.owner = parent.promise().owner;
        p.root = parent.promise().root;
        return _h;
    }
    void await_resume() const noexcept {}

private:
    Handle _h;
};

// What a suspended task waits for; the tree's scheduler checks these.
struct TaskWait {
    enum class Kind { Frames, Ticks, Seconds, Flag };
    Kind kind = Kind::Frames;
    uint64_t target = 0;       // frame or tick number
    double time = 0.0;         // scene time in seconds
    std::shared_ptr<bool> flag;
};

namespace detail {
void register_wait(Task::Handle leaf, TaskWait wait);
uint64_t tree_frame(SceneTree* t);
uint64_t tree_tick(SceneTree* t);
double tree_time(SceneTree* t);
}  // namespace detail

struct FramesAwaiter {
    uint64_t n;
    bool await_ready() const noexcept { return n == 0; }
    void await_suspend(Task::Handle h) {
        TaskWait w;
        w.kind = TaskWait::Kind::Frames;
        w.target = detail::tree_frame(h.promise().tree) + n;
        detail::register_wait(h, std::move(w));
    }
    void await_resume() const noexcept {}
};

struct TicksAwaiter {
    uint64_t n;
    bool await_ready() const noexcept { return n == 0; }
    void await_suspend(Task::Handle h) {
        TaskWait w;
        w.kind = TaskWait::Kind::Ticks;
        w.target = detail::tree_tick(h.promise().tree) + n;
        detail::register_wait(h, std::move(w));
    }
    void await_resume() const noexcept {}
};

struct SecondsAwaiter {
    double s;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Task::Handle h) {
        TaskWait w;
        w.kind = TaskWait::Kind::Seconds;
        w.time = detail::tree_time(h.promise().tree) + s;
        detail::register_wait(h, std::move(w));
    }
    void await_resume() const noexcept {}
};

template <class... Args>
struct SignalAwaiter {
    Signal<Args...>* sig;
    bool await_ready() const noexcept { return sig == nullptr; }
    void await_suspend(Task::Handle h) {
        TaskWait w;
        w.kind = TaskWait::Kind::Flag;
        w.flag = std::make_shared<bool>(false);
        std::weak_ptr<bool> weak = w.flag;
        sig->connect_once([weak](Args...) {
            if (auto f = weak.lock()) *f = true;
        });
        detail::register_wait(h, std::move(w));
    }
    void await_resume() const noexcept {}
};

// Resume after n frames (0: at once), n physics ticks, s seconds of scene time, or an emission.
inline FramesAwaiter frames(uint64_t n = 1) { return {n}; }
inline TicksAwaiter ticks(uint64_t n = 1) { return {n}; }
inline SecondsAwaiter seconds(double s) { return {s}; }
template <class... Args>
SignalAwaiter<Args...> on_signal(Signal<Args...>& sig) {
    return {&sig};
}

}  // namespace eng
