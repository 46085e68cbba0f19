/*
 * Moves gear between the ground and the player's inventory. A pick stores the entry at once and
 * announces it through WorldGear, together with a record of what was gained; if the take is
 * refused, that record comes back to give_up, which reverses it. Dropping takes the entry out of
 * the inventory and hands it to WorldGear::drop_shared. Player, inventory, world and hand weapon
 * are looked up on each call, and a missing one makes the action do nothing or skip its part.
 */
#include "game/player/player_gear.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/audio/audio_buffer.h"
#include "engine/audio/audio_player.h"
#include "engine/io/paths.h"
#include "engine/io/translation.h"
#include "engine/render/render_nodes.h"
#include "game/combat/sides.h"
#include "game/core/net_link.h"
#include "game/core/world.h"
#include "game/items/gear.h"
#include "game/items/inventory.h"
#include "game/items/world_gear.h"
#include "game/player/arms.h"
#include "game/player/player.h"

namespace game {

PlayerGear::PlayerGear() : eng::Node("GearActions") {}

PlayerGear* PlayerGear::attach(Player& p) {
    if (!p.inventory) p.inventory = std::make_shared<Inventory>();
    auto* g = p.add<PlayerGear>();
    p.gear = g;
    return g;
}

Player* PlayerGear::player() const { return dynamic_cast<Player*>(parent()); }

Inventory* PlayerGear::inventory() const {
    Player* p = player();
    return p ? p->inventory.get() : nullptr;
}

// Xorshift step: a nonzero state never turns into zero, so the seed must not be zero. The low 24
// bits fit a float exactly, so the result runs from 0 up to, but not including, 1.
float PlayerGear::rand01() {
    _rng ^= _rng << 13;
    _rng ^= _rng >> 17;
    _rng ^= _rng << 5;
    return float(_rng & 0xFFFFFF) / float(0x1000000);
}

// Aims from the world's camera, not from the soldier's feet or yaw. The camera looks along its own
// -Z axis, hence the minus sign.
WorldGear* PlayerGear::looked_gear() const {
    World* w = World::of(this);
    eng::Camera* cam = w ? w->camera.get() : nullptr;
    if (!cam) return nullptr;
    const eng::Transform& t = cam->global_transform();
    return WorldGear::looked_at(*w, t.origin, -glm::normalize(t.basis[2]), PICK_REACH);
}

// Null offline, and without a defibrillator in the inventory; gear_action then goes straight on to
// picking.
eng::Node3D* PlayerGear::revive_target() const {
    Player* p = player();
    Inventory* inv = inventory();
    NetLink* net = NetLink::online_of(this);
    if (!p || !inv || !net || !inv->first("defib")) return nullptr;
    return net->dead_mate_near(p->global_position(), Sides::player_side(p), REVIVE_NEAR);
}

// A revive goes before picking. True means the key was used up, even when nothing fitted and he
// only got the no-room notice.
bool PlayerGear::gear_action() {
    World* w = World::of(this);
    Inventory* inv = inventory();
    if (eng::Node3D* mate = revive_target()) {
        if (Arms* arms = Arms::of(this)) arms->revive(mate);
        return true;
    }
    WorldGear* g = looked_gear();
    if (!w || !inv || !g || !g->e) return false;
    // The first take wins: the same item cannot be taken twice before it leaves the world.
    if (g->taken) return false;
    // Read before add, so the leftover is judged against what lay there at first.
    const int had = g->e->n;
    const std::string title = g->title();
    // What the bag held before, so that a take the relay refuses can be given up exactly.
    std::vector<std::pair<GearEntryPtr, int>> before;
    auto each = [inv](auto&& f) {
        for (const auto& s : inv->slots())
            if (s) f(s);
        for (const auto& b : inv->bag()) f(b);
    };
    // The shared pointers keep the old entries alive, so the pointer comparison below cannot
    // mistake a new entry for an old one.
    each([&](const GearEntryPtr& e) { before.emplace_back(e, e->n); });
    Inventory::Added got = inv->add(g->e);
    const int left = got.left;
    // Not stored with nothing left over (an empty gun without room): nothing was taken.
    const bool nothing = got.left <= 0 ? !got.stored : left >= had;
    if (got.all()) {
        // The new entries go whole; stacks that were topped up lose what they got.
        std::vector<std::pair<std::weak_ptr<GearEntry>, int>> gained;
        // A stack that grew from 20 to 50 is recorded with 30, a new entry with -1. The weak
        // pointers do not keep an entry alive that is used up or gone before an answer comes.
        each([&](const GearEntryPtr& e) {
            auto was = std::find_if(before.begin(), before.end(), [&](const auto& b) { return b.first == e; });
            if (was == before.end()) gained.emplace_back(e, -1);
            else if (e->n > was->second) gained.emplace_back(e, e->n - was->second);
        });
        // The callback may run after this node is gone, so it holds a ref and not a bare this.
        eng::NodeRef<PlayerGear> self(this);
        WorldGear::share_take(g, [self, gained] {
            if (PlayerGear* pg = self.get()) pg->give_up(gained);
        });
        WorldGear::remove(g);
    } else if (!nothing || Gear::stack(g->e->id) > 1) {
        // A stackable item reports its count even when nothing fitted; a single item that found no
        // room reports nothing.
        WorldGear::share_left(g, std::max(left, 0));
    }
    if (Player* p = player()) p->notice.emit(nothing ? eng::tr("INV_NO_ROOM") : eng::trf("GEAR_TAKEN", {title}));
    pick_sound(g->global_position());
    return true;
}

void PlayerGear::give_up(const std::vector<std::pair<std::weak_ptr<GearEntry>, int>>& gained) {
    Inventory* inv = inventory();
    if (!inv) return;
    inv->sync_vest();
    Arms* arms = Arms::of(this);
    for (const auto& [weak, n] : gained) {
        GearEntryPtr e = weak.lock();
        if (!e) continue;
        // With n = 30, a stack of 50 goes back to 20. If use has since brought it down to 25, the
        // whole entry leaves, as it does for n = -1.
        if (n > 0 && e->n > n) {
            e->n -= n;
            inv->changed.emit();
            continue;
        }
        // Put out of hand before it leaves the inventory, so the hand weapon does not keep an
        // entry he no longer owns.
        if (arms && arms->held() == e) arms->select("");
        inv->remove(e);
    }
    if (Player* p = player()) p->notice.emit(eng::tr("GEAR_TAKEN_FIRST"));
}

void PlayerGear::pick_sound(const eng::Vec3& at) {
    World* w = World::of(this);
    if (!w) return;
    // A missing sound is looked for once and then stays silent.
    static const std::shared_ptr<const eng::AudioBuffer> buf = [] {
        std::string path = eng::Paths::resource("assets/sounds/gun_reload.wav");
        return path.empty() ? nullptr : eng::AudioBuffer::load_file(path);
    }();
    if (!buf) return;
    // The sound hangs on the scene, not on the gear, so it can outlast the picked item; it frees
    // itself when done.
    auto* a = w->scene().add<eng::AudioPlayer3D>("PickSound");
    a->set_stream(buf);
    a->set_pitch(1.4f * (0.96f + 0.08f * rand01()));
    a->set_reference_distance(4.0f);
    a->set_max_db(6.0f);
    a->set_free_when_done(true);
    a->set_global_position(at);
    a->play();
}

void PlayerGear::drop_gear(const GearEntryPtr& e) {
    Player* p = player();
    Inventory* inv = inventory();
    World* w = World::of(this);
    if (!p || !inv || !w || !e) return;
    Arms* arms = Arms::of(this);
    if (arms && arms->held() == e) arms->select("");
    inv->sync_vest();
    inv->remove(e);
    // Thrown from chest height, 0.6 ahead of him so it starts outside his capsule of radius 0.3.
    eng::Vec3 fwd = Player::forward_of(p->yaw);
    eng::Vec3 at = p->global_position() + eng::Vec3(0.0f, 1.1f, 0.0f) + fwd * 0.6f;
    WorldGear::drop_shared(*w, e, eng::Transform::from_yaw(rand01() * eng::TAU, at), fwd * 2.5f + eng::Vec3(0.0f, 1.0f, 0.0f));
}

void PlayerGear::drop_all() {
    Player* p = player();
    Inventory* inv = inventory();
    World* w = World::of(this);
    if (!p || !inv || !w) return;
    inv->sync_vest();
    // A copy of the pointers, bag first and then the filled slots, so dropping does not depend on
    // the containers, which are emptied at the end.
    std::vector<GearEntryPtr> all(inv->bag().begin(), inv->bag().end());
    for (const auto& s : inv->slots())
        if (s) all.push_back(s);
    const eng::Vec3 feet = p->global_position();
    const size_t n = all.size();
    for (size_t i = 0; i < n; ++i) {
        // Spreads the pieces evenly on a circle of 0.8 around the feet: four pieces lie at 0, 90,
        // 180 and 270 degrees.
        float a = eng::TAU * float(i) / float(std::max<size_t>(n, 1));
        eng::Vec3 at = feet + eng::Vec3(0.8f * std::cos(a), 0.4f, 0.8f * std::sin(a));
        WorldGear::drop_shared(*w, all[i], eng::Transform::from_yaw(rand01() * eng::TAU, at), eng::Vec3(0.0f));
    }
    inv->clear();
}

void PlayerGear::use_gear(const GearEntryPtr& e) {
    Inventory* inv = inventory();
    if (!inv || !e) return;
    Arms* arms = Arms::of(this);
    if (Gear::kind(e->id) == "med") {
        if (arms) arms->heal(e);
        return;
    }
    std::vector<std::string> slots = Inventory::slots_for(e->id);
    if (slots.empty()) return;
    // The first slot that is empty or already holds this entry wins. When others fill them all,
    // the first allowed slot is the target.
    std::string target = slots.front();
    for (const auto& s : slots)
        if (!inv->slot(s) || inv->slot(s) == e) {
            target = s;
            break;
        }
    // Taken in hand, not put away when that slot was in hand already.
    if (inv->move_to_slot(e, target) && Gear::is_weapon(e->id) && arms) arms->take(target);
}

}  // namespace game
