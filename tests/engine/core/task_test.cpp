/*
 * Drives one coroutine through waits on frames, a nested task, seconds and a signal, checking
 * after each batch of steps how far its log has got. The second test frees the owner partway and
 * expects silence from then on.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/node.h"
#include "engine/core/scene_tree.h"
#include "engine/core/task.h"

using namespace eng;

namespace {

Task inner(std::vector<int>* log) {
    log->push_back(2);
    co_await ticks(2);
    log->push_back(3);
}

Task script(std::vector<int>* log, Signal<>* go) {
    log->push_back(0);
    co_await frames(3);
    log->push_back(1);
    co_await inner(log);
    co_await seconds(0.5);
    log->push_back(4);
    co_await on_signal(*go);
    log->push_back(5);
}

}  // namespace

TEST(Task, WaitsOnFramesTicksSecondsAndSignal) {
    SceneTree tree;
    Signal<> go;
    std::vector<int> log;
    auto* owner = tree.root()->add<Node>("owner");
    owner->start(script(&log, &go));
    EXPECT_EQ(log, (std::vector<int>{0})) << "runs to its first wait at once";

    tree.step(2);
    EXPECT_EQ(log.size(), 1u);
    tree.step(1);
    // The third frame ends the wait, and the nested task starts within the same step, so 1 and 2
    // arrive together.
    EXPECT_EQ(log, (std::vector<int>{0, 1, 2}));
    tree.step(2);
    EXPECT_EQ(log.back(), 3);

    tree.step(25);  // under half a second
    EXPECT_EQ(log.back(), 3);
    // That makes 35 steps in all, so the wait may end anywhere after the 25th without failing the
    // test.
    tree.step(10);
    EXPECT_EQ(log.back(), 4);

    tree.step(100);
    EXPECT_EQ(log.back(), 4) << "still waiting on the signal";
    go.emit();
    tree.step(1);
    EXPECT_EQ(log.back(), 5);
    EXPECT_EQ(tree.task_count(), 0u);
}

TEST(Task, CancelledWithItsOwner) {
    SceneTree tree;
    Signal<> go;
    std::vector<int> log;
    auto* owner = tree.root()->add<Node>("owner");
    owner->start(script(&log, &go));
    tree.step(3);
    // The script is now suspended inside the nested task, so cancelling must reach that one as
    // well.
    EXPECT_EQ(log, (std::vector<int>{0, 1, 2}));
    owner->queue_free();
    tree.step(1);
    EXPECT_EQ(tree.task_count(), 0u);
    tree.step(200);
    go.emit();
    tree.step(1);
    EXPECT_EQ(log, (std::vector<int>{0, 1, 2})) << "never resumed after the owner died";
}
