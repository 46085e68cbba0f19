/*
 * Finds a node's world by walking up its ancestors, drops the per-type state newest first, and
 * takes a vehicle out in a fixed sequence: the lists, the single refs, the signal, then the
 * deferred free.
 */
#include "game/core/world.h"

#include <algorithm>

#include "engine/core/scene_tree.h"
#include "game/core/settings.h"

namespace game {

World::World(WorldScene& scene, const Switches& switches) : _scene(scene), _switches(switches) {}

World::~World() {
    // Registries go newest first: a later one may hold refs into an earlier one.
    for (auto it = _order.rbegin(); it != _order.rend(); ++it) _state.erase(*it);
}

World* World::of(const eng::Node* node) {
    for (const eng::Node* n = node; n; n = n->parent())
        if (auto* m = dynamic_cast<const WorldScene*>(n)) return m->world_if_alive();
    return nullptr;
}

eng::SceneTree* World::tree() const { return _scene.tree(); }

const Switches& World::switches() const { return _switches; }

Settings* World::settings() const { return Settings::of(_scene.tree()); }

void World::remove_vehicle(eng::Node3D* v) {
    // A vehicle already queued is skipped, so a second call before the frame ends doesn't emit the
    // signal again.
    if (!v || v->is_queued_for_deletion()) return;
    auto drop = [v](std::vector<VehicleRef>& list) {
        std::erase_if(list, [v](const VehicleRef& r) { return r.get() == v; });
    };
    for (auto* list : {&jeeps, &enemy_jeeps, &helis, &launchers, &air_defense, &armor, &enemies, &aircraft}) drop(*list);
    for (auto& entry : spawn_list)
        if (entry.get() == v) entry.reset();
    if (plane.get() == v) plane.reset();
    // Needs the lists pruned first, so that front() can't be v itself.
    if (jeep.get() == v) jeep = jeeps.empty() ? VehicleRef() : jeeps.front();
    // Holders let go before the vehicle is freed.
    vehicle_removed.emit(v);
    v->queue_free();
}

}  // namespace game
