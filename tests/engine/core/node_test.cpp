/*
 * Checks node lifetime and scheduling on a real SceneTree: update order, deferred calls, delayed
 * freeing, transforms, the catch-up cap, groups and cost metering. A test builds a tree, drives
 * its time by hand through step, process_frame, physics or iteration calls, and then compares a
 * log, a counter or a set of refs. The helper nodes write into vectors owned by the test, so the
 * order of entries is itself the result under test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/node.h"
#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "engine/core/scene_tree.h"

using namespace eng;

namespace {

// Tags physics updates with "t:" and frame updates with "p:", so a single log shows how the two
// passes interleave. The log is borrowed and must exist whenever the tree runs.
struct Recorder : Node {
    Recorder(std::string n, std::vector<std::string>* out) : Node(std::move(n)), log(out) {}
    std::vector<std::string>* log;
    void _process(double) override { log->push_back("p:" + name()); }
    void _physics_process(double) override { log->push_back("t:" + name()); }
};

}  // namespace

TEST(Node, UpdatesRunByPriorityThenTreeOrder) {
    SceneTree tree;
    std::vector<std::string> log;
    auto* a = tree.root()->add<Recorder>("a", &log);
    auto* b = tree.root()->add<Recorder>("b", &log);
    auto* c = a->add<Recorder>("c", &log);
    for (Recorder* r : {a, b, c}) {
        r->set_process(true);
        r->set_physics_process(true);
    }
    // The two priorities are independent, and lower values run first. In the physics pass b leads
    // at -5, then a and c follow in tree order. In the frame pass b keeps the default and leads,
    // then a at 1 and c at 10.
    b->set_physics_process_priority(-5);
    c->set_process_priority(10);
    a->set_process_priority(1);
    tree.step(1);
    std::vector<std::string> want = {"t:b", "t:a", "t:c", "p:b", "p:a", "p:c"};
    EXPECT_EQ(log, want);

    // A node that stops processing drops out at the next pass.
    log.clear();
    b->set_process(false);
    // Runs a frame without a physics tick, so no "t:" entries are expected.
    tree.process_frame(SceneTree::TICK);
    EXPECT_EQ(log, (std::vector<std::string>{"p:a", "p:c"}));
}

TEST(Node, QueueFreeWaitsForFrameEndAndNodeRefSeesIt) {
    SceneTree tree;
    auto* n = tree.root()->add<Node3D>("thing");
    auto* child = n->add<Node>("child");
    NodeRef<Node3D> ref(n);
    NodeRef<Node> child_ref(child);
    // Saved now because n dangles after the step and can't be asked for its id.
    uint64_t id = n->instance_id();

    n->queue_free();
    EXPECT_TRUE(ref.valid()) << "freed only at the end of the frame";
    tree.step(1);
    EXPECT_FALSE(ref.valid());
    EXPECT_FALSE(child_ref.valid());
    EXPECT_EQ(ref.get(), nullptr);
    EXPECT_EQ(Node::from_instance_id(id), nullptr);

    // Ids are never reused, so an old ref stays dead.
    auto* fresh = tree.root()->add<Node3D>("thing");
    EXPECT_NE(fresh->instance_id(), id);
    EXPECT_FALSE(ref.valid());
}

TEST(Node, DeferredCallsRunAtFrameEndUnlessOwnerIsGone) {
    SceneTree tree;
    auto* keep = tree.root()->add<Node>("keep");
    auto* gone = tree.root()->add<Node>("gone");
    int calls = 0;
    // The weights 1 and 10 make the sum tell which calls ran: 1 is keep alone, 10 is gone alone,
    // 11 is both.
    keep->call_deferred([&] { calls += 1; });
    gone->call_deferred([&] { calls += 10; });
    EXPECT_EQ(calls, 0);
    tree.root()->remove_child(gone);  // destroyed before the frame ends
    tree.process_frame(SceneTree::TICK);
    EXPECT_EQ(calls, 1);
}

TEST(Node3D, GlobalTransformFollowsParent) {
    SceneTree tree;
    auto* parent = tree.root()->add<Node3D>("p");
    auto* child = parent->add<Node3D>("c");
    child->set_position(Vec3(1, 0, 0));
    parent->set_position(Vec3(0, 2, 0));
    EXPECT_NEAR(child->global_position().y, 2.0f, 1e-5);
    // The child's global position has already been read once, so a cached transform that missed
    // the parent's turn would fail below. The child's offset (1, 0, 0) turns to (0, 0, -1).
    parent->set_rotation(Vec3(0, glm::half_pi<float>(), 0));
    // Turning the parent 90 degrees about Y takes local +X to -Z.
    EXPECT_NEAR(child->global_position().z, -1.0f, 1e-5);
    EXPECT_NEAR(child->global_position().x, 0.0f, 1e-5);
}

TEST(SceneTree, CatchUpIsCapped) {
    SceneTree tree;
    tree.iteration(10.0);  // a long stall
    EXPECT_EQ(tree.tick_count(), uint64_t(tree.max_catch_up));
    // However many ticks it catches up on, one iteration counts as one frame.
    EXPECT_EQ(tree.frame_count(), 1u);
    // At time scale zero the next iteration adds no time, so an unchanged tick count also shows
    // that the ticks beyond the cap were dropped and not carried over.
    tree.set_time_scale(0.0);
    tree.iteration(1.0);
    EXPECT_EQ(tree.tick_count(), uint64_t(tree.max_catch_up));
}

namespace {

// A parent with a part of its own that dies in its destructor, and a child that looks at the
// parent from its own destructor, the way a seat or a holder would.
struct Parent : Node {
    using Node::Node;
    // Reset in the destructor, so a handler that reads it afterwards would dereference null.
    std::unique_ptr<int> part = std::make_unique<int>(7);
    ~Parent() override { part.reset(); }
};

// Reports from its destructor what it can still see of the parent: through the ref, through the
// tree's own parent pointer, and through a signal whose handler is bound to the parent.
struct Watcher : Node {
    NodeRef<Parent> parent;
    std::vector<std::string>* log;
    Signal<> leaving;  // handlers bound to the parent must not run on it
    Watcher(NodeRef<Parent> p, std::vector<std::string>* out) : Node("watcher"), parent(p), log(out) {}
    ~Watcher() override {
        log->push_back(parent ? "parent alive" : "parent gone");
        // Qualified because the field named parent hides the method of the same name.
        if (Node::parent()) log->push_back("parent pointer kept");
        leaving.emit();
    }
};

}  // namespace

TEST(Node, SubtreeIdsAreGoneBeforeAnyOfItIsDestroyed) {
    enum class Way { QueueFree, Destroy, OwnerDrops, TreeEnds };
    for (Way way : {Way::QueueFree, Way::Destroy, Way::OwnerDrops, Way::TreeEnds}) {
        SCOPED_TRACE(int(way));
        // Declared before the tree so that it outlives it, since Watcher writes to it while being
        // destroyed.
        std::vector<std::string> log;
        auto tree = std::make_unique<SceneTree>();
        auto* p = tree->root()->add<Parent>("parent");
        auto* w = p->add<Watcher>(NodeRef<Parent>(p), &log);
        auto* deep = w->add<Node>("deep");
        NodeRef<Node> deep_ref(deep);
        // Passing p as the receiver ties the handler to the parent's life; by the time the watcher
        // emits, it must no longer be called.
        w->leaving.connect([&] { log.push_back("handler ran on the parent " + std::to_string(*p->part)); }, p);
        switch (way) {
            case Way::QueueFree:
                p->queue_free();
                tree->step(1);
                break;
            // The owner returned by remove_child is either handed to Node::destroy or simply
            // reset, and both must end the same way.
            case Way::Destroy: Node::destroy(tree->root()->remove_child(p)); break;
            case Way::OwnerDrops: tree->root()->remove_child(p).reset(); break;
            case Way::TreeEnds: tree.reset(); break;
        }
        // Exactly one entry: a kept parent pointer or a handler that still ran would add a second.
        EXPECT_EQ(log, std::vector<std::string>{"parent gone"});
        EXPECT_FALSE(deep_ref.valid());
    }
}

TEST(SceneTree, GroupQueriesGiveRefsAndFilterByType) {
    SceneTree tree;
    auto* a = tree.root()->add<Node3D>("a");
    auto* b = tree.root()->add<Node>("b");
    a->add_to_group("g");
    b->add_to_group("g");
    auto all = tree.nodes_in_group("g");
    ASSERT_EQ(all.size(), 2u);
    auto spatial = tree.nodes_in_group<Node3D>("g");
    ASSERT_EQ(spatial.size(), 1u);
    EXPECT_EQ(spatial[0].get(), a);
    EXPECT_EQ(tree.first_in_group<Node3D>("g").get(), a);
    // Without a type filter the first member is a, which joined the group before b.
    EXPECT_EQ(tree.first_in_group("g").get(), a);
    EXPECT_FALSE(tree.first_in_group("none"));
    // Kept across a frame, the refs tell which members were freed.
    a->queue_free();
    tree.step(1);
    EXPECT_FALSE(all[0].valid());
    EXPECT_TRUE(all[1].valid());
    EXPECT_FALSE(spatial[0]);
    EXPECT_EQ(tree.nodes_in_group("g").size(), 1u);
}

namespace {

// Keeps what the tree tells it, in order.
struct PartLog : SceneTree::CostMeter {
    // The nodes are kept only to compare addresses. The number passed with each report is ignored,
    // so the expected list can be exact.
    std::vector<std::pair<const Node*, SceneTree::Part>> seen;
    void spent(const Node* node, SceneTree::Part part, uint64_t) override { seen.emplace_back(node, part); }
};

}  // namespace

TEST(SceneTree, CostMeterHearsEveryUpdateAndTheTreesOwnParts) {
    SceneTree tree;
    std::vector<std::string> log;
    auto* a = tree.root()->add<Recorder>("a", &log);
    auto* b = tree.root()->add<Recorder>("b", &log);
    a->set_process(true);
    a->set_physics_process(true);
    b->set_process(true);  // no physics update: never told as a tick
    int steps = 0;
    tree.physics_step.connect([&steps](double) { ++steps; }, tree.root());

    // This step still counts towards the totals below, though the meter hears nothing of it.
    tree.step(1);  // no meter: nothing to tell
    PartLog meter;
    tree.cost_meter = &meter;
    tree.step(1);
    using P = SceneTree::Part;
    // One step in order: physics updates, the physics step, tasks, frame updates, tasks again,
    // then the frame end. A null node marks work of the tree itself.
    const std::vector<std::pair<const Node*, P>> want = {
        {a, P::Tick}, {nullptr, P::PhysicsStep}, {nullptr, P::Tasks}, {a, P::Frame},
        {b, P::Frame}, {nullptr, P::Tasks}, {nullptr, P::FrameEnd}};
    EXPECT_EQ(meter.seen, want);
    EXPECT_EQ(steps, 2) << "the physics step's listeners run with or without a meter";
    // Each step logs a's tick, a's frame and b's frame, so two steps give 6.
    EXPECT_EQ(log.size(), 6u) << "every update ran once a step, metered or not";
}
