/*
 * Checks that a Signal copes with what its handlers do during an emission: destroying a receiver,
 * adding or removing connections, or deleting the signal itself. Counters captured by reference
 * show which handlers ran.
 */
#include <gtest/gtest.h>

#include "engine/core/node.h"
#include "engine/core/node_ref.h"
#include "engine/core/scene_tree.h"
#include "engine/core/signal.h"

using namespace eng;

TEST(Signal, HandlerThatFreesItsReceiverIsSafe) {
    SceneTree tree;
    Signal<int> hit;
    auto* victim = tree.root()->add<Node>("victim");
    NodeRef<Node> ref(victim);
    int seen = 0;
    hit.connect(
        [&](int dmg) {
            seen += dmg;
            // Destroys the receiver from inside its own handler.
            tree.root()->remove_child(ref.get());
        },
        victim);
    int later = 0;
    hit.connect([&](int) { ++later; });  // connected after; must still run

    hit.emit(5);
    EXPECT_EQ(seen, 5);
    EXPECT_EQ(later, 1);
    EXPECT_FALSE(ref.valid());

    hit.emit(7);  // the dead receiver's handler is gone
    EXPECT_EQ(seen, 5);
    EXPECT_EQ(later, 2);
    // Only the handler connected without a receiver is left.
    EXPECT_EQ(hit.connection_count(), 1u);
}

TEST(Signal, ConnectAndDisconnectWhileEmitting) {
    Signal<> s;
    int a = 0, b = 0, added = 0;
    // Declared ahead of the first handler, which captures it by reference; the real id is filled
    // in before the first emission.
    int id_b = 0;
    s.connect([&] {
        ++a;
        s.disconnect(id_b);
        s.connect([&] { ++added; });
    });
    id_b = s.connect([&] { ++b; });
    s.emit();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0) << "disconnected during the emission, before its turn";
    EXPECT_EQ(added, 0) << "handlers added during an emission wait for the next";
    s.emit();
    // The first handler connects another copy in this emission too, but that one waits its turn,
    // so the count is 1 and not 2.
    EXPECT_EQ(added, 1);

    Signal<> once;
    int n = 0;
    once.connect_once([&] { ++n; });
    once.emit();
    once.emit();
    EXPECT_EQ(n, 1);
}

TEST(Signal, OwnerDestroyedByHandler) {
    auto* holder = new Signal<>();
    int after = 0;
    holder->connect([&] { delete holder; });
    holder->connect([&] { ++after; });
    holder->emit();  // must not touch freed memory (checked under sanitizers)
    // Deleting the signal midway doesn't cut the emission short: the second handler still gets its
    // call.
    EXPECT_EQ(after, 1);
}
