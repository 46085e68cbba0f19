/*
 * Thinks for a group of bots once per tick and moves the bodies of those that are alive and run on
 * this machine. A step collects what can be seen, casts one batch of sight rays that names
 * targets, lets every bot decide, and then walks the bodies, so each stage reads what the one
 * before it left in the bot records. Deciding does not move anything: it leaves a goal, a pose,
 * vehicle inputs or queued events behind, and the walk stage or the caller acts on them. Obstacles
 * of all areas go into one navigation mesh, over which a Detour crowd steers the bots on foot and
 * routes are planned for drivers. Bot ids are indices into the bot list, and the setters ignore an
 * id outside it.
 */
#include "native/bots/bot_hive.h"

#include <DetourCrowd.h>
#include <DetourNavMeshQuery.h>

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/physics/character_body.h"
#include "native/vegetation/veg_scatter.h"

namespace native {

namespace {

using Clock = std::chrono::steady_clock;

double us_since(Clock::time_point t) { return std::chrono::duration<double, std::micro>(Clock::now() - t).count(); }

// Indexed by the stance of the pose: standing, crouching, prone; metres above the feet.
constexpr float EYE_H[3] = {1.6f, 1.1f, 0.4f};    // by stance
constexpr float CHEST_H[3] = {1.3f, 0.9f, 0.3f};  // where a bot aims at one
// Half extents of the box in which Detour looks for walkable ground near a goal: 2 m to each side,
// 4 m up and down.
constexpr float NEAR_EXT[3] = {2.0f, 4.0f, 2.0f};
// The golden angle in radians, about 137.5 degrees; multiples of it spread points evenly round a
// circle.
constexpr float GOLDEN = 2.39996323f;

float flat_dist(const eng::Vec3& a, const eng::Vec3& b) { return glm::length(eng::Vec2(a.x - b.x, a.z - b.z)); }
// Yaw 0 faces -Z, hence both signs: a point 10 m off toward -X gives atan2(10, 0), a quarter turn
// to the left.
float yaw_to(const eng::Vec3& from, const eng::Vec3& to) { return std::atan2(-(to.x - from.x), -(to.z - from.z)); }
// Keeps NaN and infinity out of the bot records, where one bad coordinate would spread through
// every distance and comparison.
bool finite3(const eng::Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

BotHive::BotHive(std::string name) : BotBrain(std::move(name)) {}
// dtFreeCrowd accepts null, so a brain that never made a crowd needs no test here.
BotHive::~BotHive() { dtFreeCrowd(_crowd); }

// Null for an id out of range; the setters rely on this to ignore such calls.
BotHive::Bot* BotHive::at(int id) { return id >= 0 && id < int(_bots.size()) ? &_bots[size_t(id)] : nullptr; }

const BotHive::Bot* BotHive::bot(int id) const {
    return id >= 0 && id < int(_bots.size()) ? &_bots[size_t(id)] : nullptr;
}

// The new id is the list index. The body may be null: such a bot keeps its id but is not seen,
// does not decide and does not walk.
int BotHive::add_bot(eng::CharacterBody* body, int side) {
    Bot b;
    b.body = body;
    b.side = side;
    if (body) b.home = b.pos = body->global_position();
    // Each index gets its own seed, so bots do not fire in step, and bots added in the same order
    // draw the same numbers again.
    b.rng = 0x9E3779B9u ^ (uint32_t(_bots.size()) * 2654435761u);
    // The xorshift in rand01 would return zero for ever from a zero state.
    if (b.rng == 0) b.rng = 1;
    b.mag = b.weapon.mag;
    _bots.push_back(std::move(b));
    return int(_bots.size()) - 1;
}

void BotHive::set_home(int id, const eng::Vec3& p) {
    if (Bot* b = at(id); b && finite3(p)) b->home = p;
}
void BotHive::set_skill(int id, float skill) {
    // The limits keep the formulas that use skill in range: the spread factor 1.6 - 0.5 * skill
    // runs from 1.2 at skill 0.8 down to 1.0 at skill 1.2, and aiming time is divided by skill.
    if (Bot* b = at(id); b && std::isfinite(skill)) b->skill = std::clamp(skill, 0.8f, 1.2f);
}
void BotHive::set_yaw(int id, float yaw) {
    // Sets both the yaw shown now and the one an idle bot without an order point turns back to.
    if (Bot* b = at(id); b && std::isfinite(yaw)) b->yaw = b->pose.yaw = yaw;
}
void BotHive::set_role(int id, int role) {
    if (Bot* b = at(id)) b->role = std::clamp(role, 0, ROLE_COUNT - 1);
}
// Bad numbers are replaced, not refused, so the firing code can divide and compare without tests
// of its own. A new weapon comes loaded and ends any reload under way.
void BotHive::set_weapon(int id, const HiveWeapon& w) {
    Bot* b = at(id);
    if (!b) return;
    b->weapon = w;
    if (!std::isfinite(b->weapon.range) || b->weapon.range < 1.0f) b->weapon.range = 1.0f;
    // The rate is a divisor in fight; this floor makes the longest gap between shots 10 seconds.
    if (!std::isfinite(b->weapon.rate) || b->weapon.rate < 0.1f) b->weapon.rate = 0.1f;
    if (!std::isfinite(b->weapon.spread) || b->weapon.spread < 0.0f) b->weapon.spread = 0.0f;
    if (!std::isfinite(b->weapon.reload) || b->weapon.reload < 0.0f) b->weapon.reload = 0.0f;
    b->weapon.mag = std::max(1, b->weapon.mag);
    // A rocket weapon holds one round whatever its magazine size says; every refill repeats this
    // rule.
    b->mag = b->weapon.rocket ? 1 : b->weapon.mag;
    b->reload_t = 0.0f;
}
void BotHive::set_grenades(int id, int n) {
    if (Bot* b = at(id)) b->grenades = std::clamp(n, 0, 2);
}
void BotHive::set_binoculars(int id, bool on) {
    if (Bot* b = at(id)) b->binoculars = on;
}
// Shares ownership of the vegetation, so it lives as long as the brain needs it. With null,
// take_cover finds nothing and bots fight where they stand.
void BotHive::set_cover(std::shared_ptr<const VegScatter> scatter) { _cover = std::move(scatter); }

// ---- the path grid -------------------------------------------------------------------------

void BotHive::nav_clear() {
    // Only the list of areas is emptied; a mesh built earlier stays in use until nav_finish builds
    // the next one.
    _areas.clear();
    _nav_done = false;
}

int BotHive::nav_add_area(const NavRect& rect, float cell) {
    // The returned index is what nav_add_box and nav_replace expect, so areas are not reordered. A
    // zero, negative or NaN cell becomes 1.
    _areas.push_back(NavArea{rect, cell > 0.0f ? cell : 1.0f, {}});
    return int(_areas.size()) - 1;
}

void BotHive::nav_add_box(int area, const eng::Transform& xf, const eng::Vec3& half) {
    if (area < 0 || area >= int(_areas.size())) return;
    _areas[size_t(area)].boxes.push_back(NavBox{xf, half});
}

namespace {
// Gathers the boxes of every area, because one mesh spans them all and each build or rebuild needs
// the full set.
std::vector<BotNavMesh::Box> all_boxes(const std::vector<BotHive::NavArea>& areas) {
    std::vector<BotNavMesh::Box> out;
    for (const auto& a : areas)
        for (const NavBox& b : a.boxes) out.push_back(BotNavMesh::Box{b.xf, b.half});
    return out;
}
}  // namespace

// Call it after the areas and boxes are added. It takes the bounding rectangle of all areas: x
// from 0 to 100 and x from 300 to 400 give one mesh from 0 to 400. Without areas nothing is built.
void BotHive::nav_finish() {
    _nav_done = true;
    if (_areas.empty()) return;
    Clock::time_point t0 = Clock::now();
    // One mesh over every area and the ground between them.
    NavRect r = _areas[0].rect;
    for (const NavArea& a : _areas) {
        r.x0 = std::min(r.x0, a.rect.x0), r.z0 = std::min(r.z0, a.rect.z0);
        r.x1 = std::max(r.x1, a.rect.x1), r.z1 = std::max(r.z1, a.rect.z1);
    }
    if (!_nav.build(r.x0, r.z0, r.x1, r.z1, all_boxes(_areas))) {
        eng::Log::warn("ПУТЬ: навигационная сетка не собрана");
        return;
    }
    _nav_ms = us_since(t0) / 1000.0;
    // A crowd made for the old mesh cannot walk the new one.
    dtFreeCrowd(_crowd);
    // Null makes ensure_crowd create a crowd for the new mesh on the next walk.
    _crowd = nullptr;
    _crowd_cap = 0;
    // Agent numbers belong to the freed crowd, so each bot must be added again and its goal sent
    // again.
    for (Bot& b : _bots) b.agent = -1, b.goal_sent = false;
}

// Swaps the boxes whose origin lies in the region for the given ones and rebuilds the mesh only
// over the ground that the old or new boxes touch.
void BotHive::nav_replace(int area, const NavRect& region, const std::vector<NavBox>& boxes) {
    if (area < 0 || area >= int(_areas.size())) return;
    auto& list = _areas[size_t(area)].boxes;
    NavRect touched = region;
    auto grow = [&](const NavBox& b) {
        // Half the box's diagonal reaches its corners at any rotation: half sizes 2, 1, 2 give 3
        // m, so a box at x = 10 widens the ground to x = 7 to 13.
        float e = glm::length(b.half);
        touched.x0 = std::min(touched.x0, b.xf.origin.x - e), touched.x1 = std::max(touched.x1, b.xf.origin.x + e);
        touched.z0 = std::min(touched.z0, b.xf.origin.z - e), touched.z1 = std::max(touched.z1, b.xf.origin.z + e);
    };
    auto inside = [&](const NavBox& b) {
        return b.xf.origin.x >= region.x0 && b.xf.origin.x <= region.x1 && b.xf.origin.z >= region.z0 &&
               b.xf.origin.z <= region.z1;
    };
    // The old boxes must be measured before they are erased, or the ground they covered beyond the
    // region would stay blocked.
    for (const NavBox& b : list)
        if (inside(b)) grow(b);
    list.erase(std::remove_if(list.begin(), list.end(), inside), list.end());
    for (const NavBox& b : boxes) {
        list.push_back(b);
        grow(b);
    }
    // Before the mesh exists the changed list is enough: nav_finish will build from it.
    if (!_nav.valid()) return;
    _nav.rebuild(touched.x0, touched.z0, touched.x1, touched.z1, all_boxes(_areas));
    // Walks under way search again over the changed ground.
    for (Bot& b : _bots) b.goal_sent = false;
}

// ---- states --------------------------------------------------------------------------------

void BotHive::set_order(int id, int type, const std::vector<eng::Vec3>& points, float radius) {
    Bot* b = at(id);
    if (!b) return;
    type = std::clamp(type, int(ORDER_WAIT), int(ORDER_PATROL));
    // A negative or non-finite radius becomes 0, which puts the bots on the point itself.
    radius = std::isfinite(radius) ? std::max(radius, 0.0f) : 0.0f;
    std::vector<eng::Vec3> kept;
    kept.reserve(points.size());
    for (const eng::Vec3& p : points)
        if (finite3(p)) kept.push_back(p);
    // The same order again changes nothing: no new search, the patrol goes on where it was.
    if (type == b->order && radius == b->order_radius && kept == b->order_points) return;
    b->order = type;
    b->order_points = std::move(kept);
    b->order_radius = radius;
    b->patrol = 0;
    // Makes the walk stage search anew, even if the new goal lies where the old one was.
    b->goal_sent = false;
    drop_cover(*b);
}

int BotHive::get_order(int id) const {
    const Bot* b = bot(id);
    return b ? b->order : ORDER_WAIT;
}

// Only records the state; the next decide stops the bot and frees its cover, and the next walk
// takes it out of the crowd.
void BotHive::set_down(int id, bool down) {
    if (Bot* b = at(id)) b->down = down;
}
void BotHive::set_alive(int id, bool alive) {
    Bot* b = at(id);
    if (!b) return;
    // Only the change from dead to alive resets the bot; repeating the call for a living one does
    // not refill its magazine.
    if (alive && !b->alive) {
        // Back from the dead: a fresh magazine, no old target.
        b->mag = b->weapon.rocket ? 1 : b->weapon.mag;
        b->reload_t = 0.0f;
        b->target_kind = 0;
        // So far in the past that every test of how recently an enemy was seen fails.
        b->seen_t = -1e9f;
        b->patrol = 0;
        b->goal_sent = false;
        drop_cover(*b);
    }
    b->alive = alive;
}
void BotHive::set_local(int id, bool local) {
    if (Bot* b = at(id)) b->local = local;
}
// Records where the shot came from and when. decide uses this for a few seconds to seek cover,
// raise the weapon and turn that way.
void BotHive::notify_hit(int id, const eng::Vec3& from) {
    Bot* b = at(id);
    if (!b || !finite3(from)) return;
    b->hit_from = from;
    b->hit_t = _time;
    // The bot looks at the next step without waiting for its turn in the sight rota.
    b->look_now = true;
}

void BotHive::set_actors(const std::vector<HiveActor>& rows) { _actors.assign(rows.begin(), rows.end()); }

// ---- each tick -----------------------------------------------------------------------------

eng::PhysicsWorld* BotHive::physics() const {
    eng::SceneTree* t = tree();
    // Null while the brain is outside the scene tree; sight then fills in default results and
    // casts nothing.
    return t ? eng::PhysicsWorld::of(t) : nullptr;
}

// Xorshift on the bot's own state. The top 24 bits over 2^24 fit a float exactly, so the result
// can be 0 but never reaches 1; the burst length in fight depends on that.
float BotHive::rand01(Bot& b) {
    b.rng ^= b.rng << 13;
    b.rng ^= b.rng >> 17;
    b.rng ^= b.rng << 5;
    return float(b.rng >> 8) / float(1u << 24);
}

eng::Vec3 BotHive::eye_of(const Bot& b) const {
    // Stance is a float in the pose; it is cut to an index and held within the table.
    int st = std::clamp(int(b.pose.stance), 0, 2);
    return b.pos + eng::Vec3(0.0f, EYE_H[st], 0.0f);
}

// Queues an event for take_events. The points are packed from the front, so a lone point is
// points[0] with count 1, and the unused ones stay zero.
void BotHive::emit(const char* kind, int bot, const eng::Vec3* a, const eng::Vec3* c, int other) {
    HiveEvent& e = _events.emplace_back();
    e.kind = kind;
    e.bot = bot;
    e.count = 0;
    if (a) e.points[size_t(e.count++)] = *a;
    if (c) e.points[size_t(e.count++)] = *c;
    e.other = other;
}

// Builds this tick's list of living things that can be targets: bots first, then the actors given
// by set_actors. Positions are refreshed for every bot with a body, downed ones included, because
// medics walk to them.
void BotHive::gather() {
    _seen.clear();
    for (size_t i = 0; i < _bots.size(); ++i) {
        Bot& b = _bots[i];
        eng::CharacterBody* body = b.body.get();
        if (body) b.pos = body->global_position();
        if (!body || !b.alive || b.down) continue;
        Seen s;
        s.pos = b.pos;
        s.height = CHEST_H[std::clamp(int(b.pose.stance), 0, 2)];
        s.side = b.side;
        // Kind 1 means ref is a bot id, kind 2 that it is an actor's key; follow_target reads them
        // the same way.
        s.kind = 1;
        s.ref = int(i);
        _seen.push_back(s);
    }
    for (const HiveActor& a : _actors) {
        if (!a.alive || a.side < 0 || !finite3(a.pos)) continue;
        Seen s;
        s.pos = a.pos;
        // About chest height: a standing person of 1.8 m gives 1.3 m, the same as a standing bot.
        // A vehicle is aimed at 1 m above its origin.
        s.height = a.vehicle ? 1.0f : std::clamp(a.height, 0.3f, 2.5f) * 0.72f;
        s.side = a.side;
        s.kind = 2;
        s.ref = a.key;
        s.skip = a.seat_vehicle;
        s.vehicle = a.vehicle;
        _seen.push_back(s);
    }
}

// Works in three passes: pick the nearest enemies for each bot whose turn it is, cast all rays
// together, then give each bot its target. A bot whose rays are all blocked keeps its old target,
// which ages through seen_t.
void BotHive::sight() {
    _rays.clear();
    _ray_bot.clear();
    _ray_seen.clear();
    for (size_t i = 0; i < _bots.size(); ++i) {
        Bot& b = _bots[i];
        if (!b.local || !b.alive || b.down || !b.body.valid()) continue;
        // Spreads the rays over ticks: a bot looks on one tick in SIGHT_EVERY, its id deciding
        // which, unless a hit has made it look now.
        if (!b.look_now && (i + _tick) % SIGHT_EVERY != 0) continue;
        b.look_now = false;
        float range = b.weapon.range * (b.binoculars ? 1.25f : 1.0f);
        // A gun on a vehicle, an attack helicopter's too, looks as far as it reaches.
        if (b.in_vehicle && (b.shoots || (b.drives && b.air == AIR_ATTACK))) range = std::max(range, GUN_RANGE);
        // The nearest few enemies in range, nearest first.
        int best[SIGHT_RAYS];
        float bd[SIGHT_RAYS];
        // A short insertion sort that keeps only SIGHT_RAYS entries. With two places, distances
        // 30, 10, 20 leave 30, then 10 and 30, then 10 and 20.
        int n = 0;
        for (size_t k = 0; k < _seen.size(); ++k) {
            const Seen& s = _seen[k];
            if (s.side == b.side) continue;
            float d = glm::length(s.pos - b.pos);
            // Written as a negation so that a NaN distance is rejected too.
            if (!(d <= range)) continue;
            if (n == SIGHT_RAYS && d >= bd[n - 1]) continue;
            int j = n < SIGHT_RAYS ? n++ : n - 1;
            while (j > 0 && bd[j - 1] > d) {
                best[j] = best[j - 1];
                bd[j] = bd[j - 1];
                --j;
            }
            best[j] = int(k);
            bd[j] = d;
        }
        if (n == 0) {
            // With no enemy in range the target is dropped once it is older than LOST_AFTER. While
            // some enemy is in range an old target stays, which lets decide throw a grenade at its
            // last known place.
            b.target_kind = b.seen_t > _time - LOST_AFTER ? b.target_kind : 0;
            continue;
        }
        const eng::Vec3 eye = eye_of(b);
        for (int j = 0; j < n; ++j) {
            const Seen& s = _seen[size_t(best[j])];
            const eng::Vec3 to = s.pos + eng::Vec3(0.0f, s.height, 0.0f);
            eng::Vec3 from = eye;
            // A rider looks out past its own vehicle's hull.
            if (b.in_vehicle && glm::length(to - eye) > 8.0f) from = eye + glm::normalize(to - eye) * 4.0f;
            // The three lists run in parallel: ray r belongs to bot _ray_bot[r] and aims at entry
            // _ray_seen[r]. Push to all of them together.
            _rays.push_back(eng::RaySegment{from, to, s.skip});
            _ray_bot.push_back(int(i));
            _ray_seen.push_back(best[j]);
        }
    }
    if (_rays.empty()) return;
    // The results buffer only grows, so it can be longer than the rays; the span passed on covers
    // just this tick's part.
    if (_hits.size() < _rays.size()) _hits.resize(_rays.size());
    if (eng::PhysicsWorld* pw = physics())
        pw->ray_cast_batch(_rays, SIGHT_MASK, std::span<eng::RayHit>(_hits.data(), _rays.size()));
    else
        for (size_t r = 0; r < _rays.size(); ++r) _hits[r] = eng::RayHit{};
    // The first clear ray of each bot names its target (rays come nearest first).
    int last = -1;
    for (size_t r = 0; r < _rays.size(); ++r) {
        int i = _ray_bot[r];
        // Rays of one bot are adjacent, so remembering the last bot served is enough. If its rays
        // come back blocked, clear, clear, the second enemy is chosen and the third ray is
        // skipped.
        if (i == last) continue;
        if (_hits[r].hit) continue;
        last = i;
        Bot& b = _bots[size_t(i)];
        const Seen& s = _seen[size_t(_ray_seen[r])];
        // Must be worked out before the target fields are overwritten. A fresh target costs 0.35
        // to 0.75 seconds of aiming at skill 1, and 0.29 to 0.63 at skill 1.2.
        const bool fresh = b.seen_t < _time - LOST_AFTER || b.target_kind != s.kind || b.target_ref != s.ref;
        b.target_kind = s.kind;
        b.target_ref = s.ref;
        b.target_pos = s.pos;
        b.target_height = s.height;
        b.target_skip = s.skip;
        b.target_vehicle = s.vehicle;
        b.seen_t = _time;
        // A new enemy takes a moment to aim at; a skilled soldier is quicker.
        if (fresh) b.aim_t = (0.35f + 0.4f * rand01(b)) / b.skill;
    }
}

// The target's position now, between looks; false once it is gone.
bool BotHive::follow_target(Bot& b) {
    // Follows the real position, not the place last seen, so callers test first that the target
    // was seen within LOST_AFTER.
    if (b.target_kind == 1) {
        const Bot* t = bot(b.target_ref);
        if (!t || !t->alive || t->down) return false;
        b.target_pos = t->pos;
        return true;
    }
    if (b.target_kind == 2) {
        // Looked up by key because the rows are replaced every tick and an index would not stay
        // with the same actor.
        for (const HiveActor& a : _actors)
            if (a.key == b.target_ref) {
                if (!a.alive) return false;
                b.target_pos = a.pos;
                return true;
            }
        return false;
    }
    return false;
}

void BotHive::set_goal(Bot& b, const eng::Vec3& g) {
    // decide calls this every tick. A goal that moved less than 5 cm after being sent is left
    // alone, which saves a path search per tick.
    if (b.has_goal && b.goal_sent && flat_dist(b.goal, g) < 0.05f) return;
    b.goal = g;
    b.has_goal = true;
    b.goal_sent = false;
}

void BotHive::clear_goal(Bot& b) {
    // Asks the walk stage to stop the agent once; further calls with no goal set change nothing.
    if (b.has_goal) b.goal_sent = false;
    b.has_goal = false;
}

void BotHive::drop_cover(Bot& b) {
    b.cover = b.cover_in = false;
    // Zero lets the next take_cover search at once instead of waiting out the pause.
    b.cover_search_t = 0.0f;
}

// The best plant near the bot to get behind, as seen from the threat: the spot just beyond it
// (beside a trunk, so the bot can still shoot past it), near to walk to, not much nearer the
// threat, on walkable ground and not a comrade's. Solid trunks beat bushes at equal walks.
bool BotHive::pick_cover(Bot& b, int id, const eng::Vec3& threat) {
    // Worked in x and z. Threat at (0, 0), trunk of radius 0.5 at (20, 0), bot at (22, 3): the
    // spot is (21, 0.7), the walk 2.5 m, the loss of distance to the threat 1.2 m, so the score is
    // 3.7. A bush there gives the spot (21, 0) and about 5.3. The lowest score wins.
    _spots.clear();
    _cover->cover().near(b.pos.x, b.pos.z, COVER_SEEK, _spots);
    const eng::Vec2 p(b.pos.x, b.pos.z), t(threat.x, threat.z);
    const float threat_d = glm::length(p - t);
    float best = 1e9f;
    for (const VegCover::Spot& s : _spots) {
        const eng::Vec2 c(s.x, s.z);
        eng::Vec2 away = c - t;
        const float ld = glm::length(away);
        // Also keeps the division below away from zero.
        if (ld < s.radius + 3.0f) continue;  // the threat stands at the plant itself
        away /= ld;
        eng::Vec2 lat(-away.y, away.x);
        // Chooses the side of the trunk the bot is already on, so it does not have to walk round
        // it.
        if (glm::dot(p - c, lat) < 0.0f) lat = -lat;
        const eng::Vec2 at = c + away * (s.radius + 0.5f) + (s.solid ? lat * (s.radius + 0.2f) : eng::Vec2(0.0f));
        const float score = glm::length(at - p) * (s.solid ? 1.0f : 1.3f) + std::max(0.0f, threat_d - glm::length(at - t));
        // Comes before the comrade and mesh tests, so only a candidate that would win pays for
        // them.
        if (score >= best) continue;
        bool taken = false;
        for (size_t k = 0; k < _bots.size() && !taken; ++k) {
            const Bot& o = _bots[k];
            // A spot is taken if another bot of the same side holds cover less than 1.2 m from it.
            taken = int(k) != id && o.cover && o.side == b.side && flat_dist(o.cover_pos, eng::Vec3(at.x, 0.0f, at.y)) < 1.2f;
        }
        if (taken) continue;
        eng::Vec3 spot(at.x, b.pos.y, at.y), on;
        // The nearest walkable ground may be at most 0.8 m away, or the bot could not reach the
        // spot. Without a mesh every spot passes.
        if (_nav.valid() && (!_nav.nearest(spot, on) || flat_dist(on, spot) > 0.8f)) continue;
        best = score;
        // Written for each new best, so these fields count only once cover is set after the loop.
        b.cover_pos = spot;
        b.cover_plant = c;
    }
    if (best >= 1e9f) return false;
    b.cover = true;
    b.cover_in = false;
    b.cover_from = threat;
    b.cover_t = _time;
    return true;
}

// True means the bot is on its way to cover and decide must stop there. False means it is in cover
// or has none, and decide goes on to fight or watch.
bool BotHive::take_cover(Bot& b, int id, const eng::Vec3& threat) {
    if (!_cover || !finite3(threat)) return false;
    // The cover it has holds while the threat stays on the far side of its plant.
    if (b.cover) {
        // The plant is a pair of x and z, so its y is the world's z.
        eng::Vec2 was(b.cover_from.x - b.cover_plant.x, b.cover_from.z - b.cover_plant.y);
        eng::Vec2 now(threat.x - b.cover_plant.x, threat.z - b.cover_plant.y);
        const float lw = glm::length(was), ln = glm::length(now);
        // 0.866 is the cosine of 30 degrees. Seen from the plant, a threat that has moved 40
        // degrees round (cosine 0.77) can see past it, so the cover is dropped and another is
        // sought.
        if (lw < 0.01f || ln < 0.01f || glm::dot(was, now) < 0.866f * lw * ln) b.cover = b.cover_in = false;
    }
    if (!b.cover) {
        // At most one search a second for each bot; a failed one does not repeat every tick.
        if (b.cover_search_t > _time) return false;
        b.cover_search_t = _time + 1.0f;
        if (!pick_cover(b, id, threat)) return false;
    }
    const float d = flat_dist(b.pos, b.cover_pos);
    // Once in, the bot counts as in cover out to twice the reach, so a small push does not send it
    // walking again.
    if (d <= COVER_REACH || (b.cover_in && d <= 2.0f * COVER_REACH)) {
        b.cover_in = true;
        return false;
    }
    b.cover_in = false;
    // Counted from the moment the plant was chosen.
    if (_time - b.cover_t > COVER_GIVE_UP) {
        // Never got there: fight where it stands and look again later.
        b.cover = false;
        b.cover_search_t = _time + 5.0f;
        return false;
    }
    set_goal(b, b.cover_pos);
    b.mode = MODE_COVER;
    b.pose.stance = 0.0f;
    b.pose.raised = 1.0f;
    b.pose.pitch = 0.0f;
    return true;
}

// Runs each tick while the enemy counts as seen. The bot stands still and does the first thing
// that applies: reload, finish aiming, throw a grenade, wait for the next shot, fire. The first
// two hold back the shot timer.
void BotHive::fight(Bot& b, int id, float dt) {
    const eng::Vec3 aim_at = b.target_pos + eng::Vec3(0.0f, b.target_height, 0.0f);
    const float dist = glm::length(aim_at - b.pos);
    b.mode = MODE_FIGHT;
    b.pose.yaw = yaw_to(b.pos, b.target_pos);
    // Set before eye_of, which takes the eye height from it; pitch and shot then start from the
    // lowered eye.
    b.pose.stance = b.role == ROLE_SNIPER ? 2.0f : 1.0f;
    b.pose.raised = 1.0f;
    const eng::Vec3 eye = eye_of(b);
    b.pose.pitch = std::atan2(aim_at.y - eye.y, std::max(flat_dist(aim_at, eye), 0.01f));
    clear_goal(b);

    if (b.reload_t > 0.0f) {
        b.reload_t -= dt;
        if (b.reload_t <= 0.0f) b.mag = b.weapon.rocket ? 1 : b.weapon.mag;
        return;
    }
    if (b.aim_t > 0.0f) {
        b.aim_t -= dt;
        return;
    }
    // A grenade at a group of enemies close together.
    if (b.grenades > 0 && b.grenade_t <= 0.0f && dist >= GRENADE_MIN && dist <= GRENADE_MAX) {
        int near = 0;
        // The target counts as one of the group, so three means it and two others within 5 m.
        for (const Seen& s : _seen)
            if (s.side != b.side && glm::length(s.pos - b.target_pos) < 5.0f) ++near;
        if (near >= 3) {
            emit("grenade", id, &b.target_pos);
            --b.grenades;
            b.grenade_t = 8.0f;
            // No shot for a second after the throw.
            b.shot_t = 1.0f;
            return;
        }
    }
    b.shot_t -= dt;
    if (b.shot_t > 0.0f) return;
    // The shot goes off somewhere within the weapon's spread, wider for the less skilled.
    const float spread = glm::radians(b.weapon.spread) * (1.6f - 0.5f * b.skill);
    eng::Vec3 dir = glm::normalize(aim_at - eye);
    // The small offset keeps the vector from being zero when the aim is straight up or down, which
    // could not be normalized.
    eng::Vec3 side = glm::normalize(glm::cross(dir, eng::Vec3(0.0f, 1.0f, 0.0f)) + eng::Vec3(1e-6f, 0.0f, 0.0f));
    eng::Vec3 up = glm::cross(side, dir);
    // The square root spreads shots evenly over the circle instead of bunching them in the middle.
    // A spread of 1.4 degrees at skill 1 becomes 1.54, a circle of about 2.7 m radius at 100 m.
    float a = rand01(b) * 6.2831853f, r = std::sqrt(rand01(b)) * std::tan(spread) * dist;
    eng::Vec3 aim = aim_at + side * (std::cos(a) * r) + up * (std::sin(a) * r);
    if (b.weapon.rocket) {
        emit("rocket", id, &eye, &aim);
        b.mag = 0;
        b.shot_t = 1.0f;
    } else {
        emit("fire", id, &eye, &aim);
        --b.mag;
        const float gap = 1.0f / b.weapon.rate;
        if (b.weapon.automatic) {
            // Automatic weapons fire bursts. A new burst is 3 to 6 rounds, since rand01 stays
            // below 1, and follows a pause of 0.3 to 0.9 seconds on top of the normal gap.
            if (--b.burst > 0) {
                b.shot_t = gap;
            } else {
                b.burst = 3 + int(rand01(b) * 4.0f);
                b.shot_t = gap + 0.3f + 0.6f * rand01(b);
            }
        } else {
            // Single shots come at least 0.3 seconds apart: a rate of 8 gives a gap of 0.125,
            // raised to 0.3 and stretched at random up to 0.45.
            b.shot_t = std::max(gap, 0.3f) * (1.0f + 0.5f * rand01(b));
        }
    }
    if (b.mag <= 0) {
        emit("reload", id);
        // Must be above zero: the magazine is refilled only by the countdown at the top of fight
        // or in decide, which does not run for 0.
        b.reload_t = std::max(b.weapon.reload, 0.05f);
    }
}

// The checks are in order of priority and the first that applies ends the turn: dead, down, run
// elsewhere, seated, under a canopy, cover, fight, revive, watch, order.
void BotHive::decide(Bot& b, int id, float dt) {
    if (!b.alive) {
        b.mode = MODE_DEAD;
        clear_goal(b);
        return;
    }
    if (b.down) {
        b.mode = MODE_DOWN;
        clear_goal(b);
        drop_cover(b);
        return;
    }
    if (!b.local || !b.body.valid()) {
        b.mode = MODE_REMOTE;
        clear_goal(b);
        return;
    }
    if (b.in_vehicle) {
        ride(b, id, dt);
        return;
    }
    if (b.chute) {
        b.mode = MODE_IDLE;
        // Under a canopy there is nothing to walk to; the walk stage moves the body through sink.
        clear_goal(b);
        return;
    }
    b.grenade_t -= dt;
    b.revive_t -= dt;
    // follow_target is reached only while the enemy counts as seen, so after that target_pos rests
    // at its last known place.
    const bool seen = b.target_kind != 0 && b.seen_t > _time - LOST_AFTER && follow_target(b);
    if (!seen && b.target_kind != 0 && b.seen_t <= _time - LOST_AFTER) {
        // Gone into cover nearby: a grenade where it was last seen.
        const float d = flat_dist(b.pos, b.target_pos);
        // The throw comes after LOST_AFTER but within 6 seconds of the last sight, and not again
        // for 8 seconds.
        if (b.grenades > 0 && b.grenade_t <= 0.0f && b.seen_t > _time - 6.0f && d >= GRENADE_MIN &&
            d <= GRENADE_MAX) {
            emit("grenade", id, &b.target_pos);
            --b.grenades;
            b.grenade_t = 8.0f;
        }
    }
    // Cover is given up only when COVER_HOLD has passed since both the last sight and the last
    // hit.
    if (b.cover && b.seen_t < _time - COVER_HOLD && b.hit_t < _time - COVER_HOLD) drop_cover(b);
    // Under fire or facing an enemy: first behind a plant between it and him, if one is near.
    const bool shot_at = b.hit_t > _time - 4.0f;
    // A bot with a move order does not break off for cover, yet an enemy in sight still stops it,
    // as fight clears its goal. The place an enemy is seen at counts before the place a shot came
    // from.
    if (b.order != ORDER_MOVE && (seen || shot_at) && take_cover(b, id, seen ? b.target_pos : b.hit_from)) return;
    if (seen) {
        fight(b, id, dt);
        return;
    }
    // Goes on with a reload begun in a fight; fight returns before this point, so time is not
    // counted twice.
    if (b.reload_t > 0.0f) {
        b.reload_t -= dt;
        if (b.reload_t <= 0.0f) b.mag = b.weapon.rocket ? 1 : b.weapon.mag;
    }
    b.pose.raised = b.seen_t > _time - 5.0f || b.hit_t > _time - 5.0f ? 1.0f : 0.0f;
    b.pose.pitch = 0.0f;

    // A medic goes to the nearest downed comrade and brings him back.
    if (b.role == ROLE_MEDIC) {
        int best = -1;
        float bd = REVIVE_SEEK;
        for (size_t k = 0; k < _bots.size(); ++k) {
            const Bot& o = _bots[k];
            // Downed but still alive; a dead comrade is passed over.
            if (int(k) == id || o.side != b.side || !o.down || !o.alive || !o.body.valid()) continue;
            float d = flat_dist(o.pos, b.pos);
            if (d < bd) bd = d, best = int(k);
        }
        if (best >= 0) {
            b.mode = MODE_REVIVE;
            b.pose.stance = 0.0f;
            if (bd <= REVIVE_REACH) {
                clear_goal(b);
                b.pose.stance = 1.0f;
                // Asked again every 2 seconds while the comrade stays down, since the brain only
                // requests the revival and waits for set_down.
                if (b.revive_t <= 0.0f) {
                    emit("revive", id, nullptr, nullptr, best);
                    b.revive_t = 2.0f;
                }
            } else {
                set_goal(b, _bots[size_t(best)].pos);
            }
            return;
        }
    }
    // Shot at by someone unseen, or in cover from an enemy just lost: turn that way, get low.
    if ((shot_at || b.cover_in) && b.order != ORDER_MOVE) {
        b.mode = MODE_IDLE;
        // A recent hit counts before the enemy the cover was taken from.
        b.pose.yaw = yaw_to(b.pos, shot_at ? b.hit_from : b.cover_from);
        b.pose.stance = 1.0f;
        clear_goal(b);
        return;
    }
    b.pose.stance = 0.0f;
    const auto& pts = b.order_points;
    const float radius = b.order_radius;
    // Squads spread loosely over their point: each bot keeps its own place by its id.
    auto place = [&](const eng::Vec3& c, float within) {
        if (within < 1.0f) return c;
        // The distance grows with the square root so that places fill the circle evenly. Id 3 gets
        // sqrt(4/16) = 0.5; guarding with radius 20 allows 12 m, so it stands 6 m from the point.
        // Ids 3 and 19 share the distance but not the angle.
        float f = std::sqrt(float(id % 16 + 1) / 16.0f);
        float ang = float(id) * GOLDEN;
        return c + eng::Vec3(std::sin(ang), 0.0f, std::cos(ang)) * (within * f);
    };
    eng::Vec3 goal = b.pos;
    bool walk = false;
    // An order without points is treated as waiting, so pts[0] is read only when it exists.
    switch (pts.empty() ? int(ORDER_WAIT) : b.order) {
    case ORDER_MOVE: goal = place(pts[0], std::min(radius * 0.5f, 6.0f)), walk = true; break;
    case ORDER_GUARD: goal = place(pts[0], radius * 0.6f), walk = true; break;
    case ORDER_PATROL: {
        b.patrol %= int(pts.size());
        goal = pts[size_t(b.patrol)];
        // The next point is taken up 2 to 5 m before the current one, depending on the radius, so
        // a patrol does not halt at each. With a single point the bot walks there and stays.
        if (flat_dist(b.pos, goal) < std::max(2.0f, std::min(radius, 5.0f)) && pts.size() > 1) {
            b.patrol = (b.patrol + 1) % int(pts.size());
            goal = pts[size_t(b.patrol)];
        }
        walk = true;
        break;
    }
    default: break;
    }
    if (walk && flat_dist(b.pos, goal) > ARRIVE) {
        set_goal(b, goal);
        b.mode = MODE_WALK;
    } else {
        // There, or nowhere to go: stand and watch the way it faces.
        clear_goal(b);
        b.mode = MODE_IDLE;
        // Guards face outward from the point they hold; one within half a metre of it has no clear
        // outward direction and keeps its yaw.
        if (walk && b.order == ORDER_GUARD && radius >= 1.0f && flat_dist(b.pos, pts[0]) > 0.5f)
            b.pose.yaw = yaw_to(pts[0], b.pos);
        else if (!walk)
            b.pose.yaw = b.yaw;
    }
}

// Called on getting in and on getting out, with null for the latter. Everything about driving
// starts afresh, so neither inputs nor a route carry over to another vehicle.
void BotHive::set_vehicle(int id, eng::Node3D* vehicle, bool drives, bool shoots) {
    Bot* b = at(id);
    if (!b) return;
    b->vehicle = vehicle;
    b->in_vehicle = vehicle != nullptr;
    b->drives = vehicle && drives;
    b->shoots = vehicle && shoots;
    b->drive = HiveDrive{};
    b->fire = false;
    b->route.clear();
    b->route_at = 0;
    b->route_t = 0.0f;
    b->stuck_t = b->back_t = b->speed = 0.0f;
    b->detours = 0;
    // Marks that no earlier position is known; steer then skips its speed measurement on the first
    // tick.
    b->vehicle_was = eng::Vec3(1e30f);
    if (!vehicle) b->air = AIR_NONE;
    b->phase = AIR_IDLE;
    b->phase_t = 0.0f;
    clear_goal(*b);
}

HiveDrive BotHive::get_drive(int id) const {
    const Bot* b = bot(id);
    // Neutral inputs for anyone not driving, whatever was left in the record.
    return b && b->drives ? b->drive : HiveDrive{};
}

bool BotHive::wants_fire(int id) const {
    const Bot* b = bot(id);
    // An attack helicopter's pilot has its own guns.
    return b && (b->shoots || (b->drives && b->air == AIR_ATTACK)) && b->fire;
}

eng::Vec3 BotHive::get_aim(int id) const {
    const Bot* b = bot(id);
    return b ? b->aim : eng::Vec3(0.0f);
}

// Gunners aim first, then drivers work the controls; an attack helicopter's pilot does both in one
// tick, and a passenger does neither.
void BotHive::ride(Bot& b, int id, float dt) {
    b.mode = MODE_IDLE;
    b.pose.speed = 0.0f;
    b.pose.stance = 0.0f;
    // Cleared every tick, so the trigger is let go as soon as the enemy is lost or out of range.
    b.fire = false;
    if (b.shoots || (b.drives && b.air == AIR_ATTACK)) {
        const bool seen = b.target_kind != 0 && b.seen_t > _time - LOST_AFTER && follow_target(b);
        if (seen) {
            b.mode = MODE_FIGHT;
            b.aim = b.target_pos + eng::Vec3(0.0f, b.target_height, 0.0f);
            b.fire = glm::length(b.aim - b.pos) <= std::max(b.weapon.range, GUN_RANGE);
            b.pose.yaw = yaw_to(b.pos, b.target_pos);
        }
    }
    if (!b.drives) return;
    Clock::time_point t0 = Clock::now();
    if (b.air == AIR_PLANE) fly_plane(b, id, dt);
    else if (b.air != AIR_NONE) fly_heli(b, dt);
    else steer(b, dt);
    // This runs inside decide, so the time is also part of the decisions figure.
    _stats.driving += us_since(t0);
}

// Leaves at least one point in the route, which steer relies on: the found path without its start,
// or else just the goal.
void BotHive::plan_route(Bot& b, const eng::Vec3& from, const eng::Vec3& to) {
    b.route.clear();
    b.route_at = 0;
    b.route_goal = to;
    b.route_t = REPLAN_EVERY;
    std::vector<eng::Vec3> pts;
    bool found = _nav.valid() && _nav.find_path(from, to, pts) && pts.size() >= 2;
    // A goal beyond the grid: along the mesh to where the way leaves it, then straight on.
    if (!found && _nav.valid())
        for (const NavArea& a : _areas) {
            // Pulled in from the border so that the exit point still lies on the mesh.
            const NavRect r{a.rect.x0 + EDGE_IN, a.rect.z0 + EDGE_IN, a.rect.x1 - EDGE_IN, a.rect.z1 - EDGE_IN};
            if (from.x < r.x0 || from.x > r.x1 || from.z < r.z0 || from.z > r.z1) continue;
            // The share of the straight way that stays inside. From x = 400 toward x = 800 with
            // the border at 480, k is 80 / 400 = 0.2, so the mesh is left a fifth of the way
            // along.
            float k = 1.0f;
            const eng::Vec3 d = to - from;
            if (d.x > 1e-3f) k = std::min(k, (r.x1 - from.x) / d.x);
            if (d.x < -1e-3f) k = std::min(k, (r.x0 - from.x) / d.x);
            if (d.z > 1e-3f) k = std::min(k, (r.z1 - from.z) / d.z);
            if (d.z < -1e-3f) k = std::min(k, (r.z0 - from.z) / d.z);
            // The goal lies within this same area, so there is no border to head for and the route
            // goes straight to it.
            if (k >= 1.0f) break;
            eng::Vec3 edge = from + d * std::max(k, 0.0f), on;
            if (_nav.nearest(edge, on) && _nav.find_path(from, on, pts) && pts.size() >= 2) found = true;
            break;
        }
    if (found) {
        // The walk hugs the corners it turns round; a car keeps clear of them.
        for (size_t i = 1; i + 1 < pts.size(); ++i) {
            const eng::Vec3 c = pts[i];
            eng::Vec2 u1(pts[i - 1].x - c.x, pts[i - 1].z - c.z), u2(pts[i + 1].x - c.x, pts[i + 1].z - c.z);
            if (glm::length(u1) < 0.01f || glm::length(u2) < 0.01f) continue;
            // The sum points to the inner side of the turn, where the obstacle is. For a corner at
            // (0, 0) between (-10, 0) and (0, 10) it is (-1, 1), and the corner moves the other
            // way, toward (1, -1).
            eng::Vec2 in = glm::normalize(u1) + glm::normalize(u2);
            // On a nearly straight stretch the two directions cancel out and there is no inner
            // side.
            if (glm::length(in) < 0.05f) continue;
            in = glm::normalize(in) * CORNER_PAD;
            pts[i] = eng::Vec3(c.x - in.x, c.y, c.z - in.y);
        }
        b.route.assign(pts.begin() + 1, pts.end());
        // The path ends at the last ground it could reach; if that is over 2 m short, the goal
        // itself is the last point.
        if (flat_dist(b.route.back(), to) > 2.0f) b.route.push_back(to);
    } else {
        b.route = {to};
    }
}

// Turns the route into throttle, steering and brake for this tick. Without a vehicle in the tree,
// without a move order or once near the goal, it holds the full brake.
void BotHive::steer(Bot& b, float dt) {
    eng::Node3D* v = b.vehicle.get();
    if (!v || !v->is_inside_tree()) {
        b.drive = HiveDrive{0.0f, 0.0f, 1.0f};
        return;
    }
    const eng::Transform xf = v->global_transform();
    const eng::Vec3 p = xf.origin;
    // The vehicle faces its +Z with its left at +X.
    const eng::Vec2 f = glm::normalize(eng::Vec2(xf.basis[2].x, xf.basis[2].z) + eng::Vec2(1e-6f, 0.0f));
    // For f = (0, 1), facing +Z, this gives (1, 0), which is +X.
    const eng::Vec2 left(f.y, -f.x);
    if (b.vehicle_was.x < 1e29f && dt > 0.0f)
        b.speed = glm::dot(eng::Vec2(p.x - b.vehicle_was.x, p.z - b.vehicle_was.z), f) / dt;
    // Speed comes from the distance covered since the last tick along the nose, so reversing reads
    // as negative.
    b.vehicle_was = p;
    if (b.order != ORDER_MOVE || b.order_points.empty()) {
        b.drive = HiveDrive{0.0f, 0.0f, 1.0f};
        b.route.clear();
        return;
    }
    const eng::Vec3 goal = b.order_points[0];
    const float dist = flat_dist(p, goal);
    const float stop = std::clamp(b.order_radius, 3.0f, DRIVE_STOP);
    if (dist < stop) {
        b.drive = HiveDrive{0.0f, 0.0f, 1.0f};
        b.route.clear();
        return;
    }
    b.route_t -= dt;
    // Plans again on a timer and when the goal has moved more than a metre.
    if (b.route.empty() || b.route_t <= 0.0f || flat_dist(b.route_goal, goal) > 1.0f) plan_route(b, p, goal);
    while (b.route_at + 1 < b.route.size() && flat_dist(p, b.route[b.route_at]) < WAYPOINT_REACH) ++b.route_at;
    const eng::Vec3 aim = b.route[b.route_at];
    const eng::Vec2 d(aim.x - p.x, aim.z - p.z);
    // Positive to the left, as the steer input expects. Doubled and clamped below, it gives full
    // lock from half a radian, about 29 degrees.
    const float ang = std::atan2(glm::dot(d, left), glm::dot(d, f));
    const float steer = std::clamp(ang * 2.0f, -1.0f, 1.0f);
    b.pose.yaw = yaw_to(p, aim);

    // As fast as it can still stop at its point, slower the more it must turn.
    float want = std::min(DRIVE_TOP, std::sqrt(2.0f * DRIVE_DECEL * std::max(dist - stop, 0.0f)) + 1.5f);
    // A target 0.7 radians off the nose halves the speed; from 1.05 radians on it stays at a
    // quarter, enough to keep turning.
    want *= std::max(0.25f, 1.0f - std::abs(ang) / 1.4f);
    if (b.route_at + 1 < b.route.size()) {
        const eng::Vec3 next = b.route[b.route_at + 1];
        const eng::Vec2 d2(next.x - aim.x, next.z - aim.z);
        if (glm::length(d2) > 0.1f && glm::length(d) > 0.1f) {
            const float turn = std::acos(std::clamp(glm::dot(glm::normalize(d), glm::normalize(d2)), -1.0f, 1.0f));
            // Before a bend of more than about 29 degrees, speed falls with the distance to it: 15
            // m/s at 20 m, 5 at the corner.
            if (turn > 0.5f) want = std::min(want, 5.0f + 0.5f * glm::length(d));
        }
    }
    const float err = want - b.speed;
    float throttle = 0.0f, brake = 0.0f;
    // Full throttle from 2 m/s too slow. Up to 1.5 m/s too fast it just rolls, so it does not
    // switch between gas and brake.
    if (err > 0.0f) throttle = std::clamp(err * 0.4f + 0.2f, 0.0f, 1.0f);
    else if (err < -1.5f) brake = std::clamp(-err * 0.15f, 0.0f, 1.0f);

    // Held up by something: back off a little, wheels the other way, and try again.
    if (b.back_t > 0.0f) {
        b.back_t -= dt;
        b.drive = HiveDrive{-0.7f, -steer, 0.0f};
        return;
    }
    // Counts only unbroken time with the throttle open and hardly any movement.
    b.stuck_t = throttle > 0.3f && std::abs(b.speed) < 0.5f ? b.stuck_t + dt : 0.0f;
    if (b.stuck_t > STUCK_AFTER) {
        // Then round it: a point off to one side, the other side the next time.
        b.stuck_t = 0.0f;
        b.back_t = BACK_FOR;
        // The first detour goes to the left, the second to the right, and so on in turn.
        const float side = (++b.detours % 2) ? 1.0f : -1.0f;
        const eng::Vec2 off = left * (DETOUR * side) + f * (DETOUR * 0.5f);
        // Put before the current point, so that one is still driven to afterwards.
        b.route.insert(b.route.begin() + long(b.route_at), eng::Vec3(p.x + off.x, p.y, p.z + off.y));
        // A new plan would wipe the detour, so the next is put off for twice the usual time.
        b.route_t = REPLAN_EVERY * 2.0f;
    }
    b.drive = HiveDrive{throttle, steer, brake};
}

void BotHive::ensure_crowd() {
    if (!_nav.valid()) return;
    // A crowd has a fixed size, so it is remade when the bots outgrow it: 10 bots get room for 64,
    // 100 bots for 132.
    if (_crowd && _crowd_cap >= int(_bots.size())) return;
    dtFreeCrowd(_crowd);
    _crowd = dtAllocCrowd();
    _crowd_cap = std::max(64, int(_bots.size()) + 32);
    if (!_crowd || !_crowd->init(_crowd_cap, 0.6f, _nav.mesh())) {
        dtFreeCrowd(_crowd);
        // Without a crowd the bots still walk, straight at their goals, and the next tick tries
        // again.
        _crowd = nullptr;
        _crowd_cap = 0;
        return;
    }
    // Cheap avoidance: enough for soldiers passing each other.
    dtObstacleAvoidanceParams p = *_crowd->getObstacleAvoidanceParams(0);
    p.adaptiveDivs = 5;
    p.adaptiveRings = 2;
    p.adaptiveDepth = 1;
    _crowd->setObstacleAvoidanceParams(0, &p);
    // Agents of the old crowd are gone; walk adds each bot again.
    for (Bot& b : _bots) b.agent = -1, b.goal_sent = false;
}

// First the crowd works out a velocity for each agent, then the physics bodies are moved by it.
// The body has the last word on position: the agent is set to it before the update and after the
// move.
void BotHive::walk(float dt) {
    ensure_crowd();
    const dtNavMeshQuery* q = _crowd ? _crowd->getNavMeshQuery() : nullptr;
    const dtQueryFilter* filter = _crowd ? _crowd->getFilter(0) : nullptr;
    dtCrowdAgentParams ap{};
    ap.radius = BotNavMesh::AGENT_RADIUS + 0.05f;
    ap.height = BotNavMesh::AGENT_HEIGHT;
    ap.maxAcceleration = 12.0f;
    ap.maxSpeed = WALK_SPEED;
    ap.collisionQueryRange = ap.radius * 12.0f;
    ap.pathOptimizationRange = ap.radius * 30.0f;
    ap.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_VIS | DT_CROWD_OPTIMIZE_TOPO |
                     DT_CROWD_OBSTACLE_AVOIDANCE | DT_CROWD_SEPARATION;
    ap.obstacleAvoidanceType = 0;
    ap.separationWeight = 2.0f;

    if (_crowd) {
        for (Bot& b : _bots) {
            const bool wants = b.local && b.alive && !b.down && b.body.valid() && !b.in_vehicle && !b.chute;
            if (!wants) {
                // Bots that are dead, seated or otherwise out of play leave the crowd, so others
                // do not steer round them.
                if (b.agent >= 0) _crowd->removeAgent(b.agent);
                b.agent = -1;
                continue;
            }
            if (b.agent < 0) {
                float p[3] = {b.pos.x, b.pos.y, b.pos.z};
                b.agent = _crowd->addAgent(p, &ap);
                b.goal_sent = false;
                if (b.agent < 0) continue;
            }
            dtCrowdAgent* ag = _crowd->getEditableAgent(b.agent);
            if (ag->state == DT_CROWDAGENT_STATE_WALKING) {
                // Only x and z are copied; the height on the mesh is left to the crowd.
                ag->npos[0] = b.pos.x;
                ag->npos[2] = b.pos.z;
            }
            if (!b.goal_sent) {
                // Marked as sent even if no ground is found near the goal, so a hopeless search is
                // not repeated every tick.
                b.goal_sent = true;
                if (b.has_goal) {
                    dtPolyRef ref = 0;
                    float g[3] = {b.goal.x, b.goal.y, b.goal.z}, on[3];
                    if (dtStatusSucceed(q->findNearestPoly(g, NEAR_EXT, filter, &ref, on)) && ref)
                        _crowd->requestMoveTarget(b.agent, ref, on);
                    else
                        _crowd->resetMoveTarget(b.agent);
                } else {
                    _crowd->resetMoveTarget(b.agent);
                }
            }
        }
        _crowd->update(dt, nullptr);
    }

    for (size_t i = 0; i < _bots.size(); ++i) {
        Bot& b = _bots[i];
        eng::CharacterBody* body = b.body.get();
        if (!body || !b.local || !b.alive || b.down || b.in_vehicle || !body->is_inside_tree()) continue;
        if (b.chute) {
            sink(b, int(i), dt);
            continue;
        }
        eng::Vec2 v(0.0f);
        const dtCrowdAgent* ag = _crowd && b.agent >= 0 ? _crowd->getAgent(b.agent) : nullptr;
        const bool on_mesh = ag && ag->state == DT_CROWDAGENT_STATE_WALKING;
        // An agent without a goal still follows its velocity when it is being moved aside for
        // others.
        if (on_mesh && (b.has_goal || glm::length(eng::Vec2(ag->vel[0], ag->vel[2])) > 0.05f)) {
            v = eng::Vec2(ag->vel[0], ag->vel[2]);
            // The crowd may still be searching; meanwhile head straight for the goal.
            if (b.has_goal && ag->targetState != DT_CROWDAGENT_TARGET_VALID && glm::length(v) < 0.1f &&
                ag->targetState != DT_CROWDAGENT_TARGET_FAILED) {
                v = eng::Vec2(0.0f);
            }
        } else if (!on_mesh && b.has_goal) {
            // Off the mesh (or none): straight at the goal.
            eng::Vec2 d(b.goal.x - b.pos.x, b.goal.z - b.pos.z);
            float l = glm::length(d);
            // Speed is capped so the last step ends at the goal: 2 cm left with a tick of 0.01 s
            // gives 2 m/s.
            if (l > 0.01f) v = d / l * std::min(WALK_SPEED, l / dt);
        }
        const float speed = glm::length(v);
        // A fighting bot keeps the yaw it aims with. v.y holds the z part here.
        if (speed > 0.3f && b.mode != MODE_FIGHT) b.pose.yaw = std::atan2(-v.x, -v.y);
        b.pose.speed = speed;
        // A body at rest on the floor has nothing to sweep.
        if (speed < 0.01f && body->is_on_floor() && body->velocity == eng::Vec3(0.0f)) continue;
        // Falling speed builds up only in the air and starts from zero on the floor.
        body->velocity = eng::Vec3(v.x, body->is_on_floor() ? 0.0f : body->velocity.y - GRAVITY * dt, v.y);
        body->move_and_slide(dt);
        // Read back because walls and slopes can shorten the move.
        b.pos = body->global_position();
        // Clears what sliding left over, so the test for a body at rest can pass on the next tick.
        if (speed < 0.01f && body->is_on_floor()) body->velocity = eng::Vec3(0.0f);
        if (ag) {
            dtCrowdAgent* e = _crowd->getEditableAgent(b.agent);
            if (e->state == DT_CROWDAGENT_STATE_WALKING) e->npos[0] = b.pos.x, e->npos[2] = b.pos.z;
        }
    }
}

void BotHive::step(float dt) {
    // Rejects zero, negative, NaN and infinite time before the clock is touched; the speeds in
    // steer and walk are divided by it.
    if (!(dt > 0.0f) || !std::isfinite(dt)) return;
    ++_tick;
    _time += dt;
    Clock::time_point t0 = Clock::now();
    // The order matters: sight needs the fresh positions, decide the new targets, and walk the
    // goals that decide sets.
    gather();
    sight();
    Clock::time_point t1 = Clock::now();
    for (size_t i = 0; i < _bots.size(); ++i) {
        Bot& b = _bots[i];
        b.pose.speed = 0.0f;
        decide(b, int(i), dt);
    }
    Clock::time_point t2 = Clock::now();
    walk(dt);
    _stats.sight += std::chrono::duration<double, std::micro>(t1 - t0).count();
    _stats.decisions += std::chrono::duration<double, std::micro>(t2 - t1).count();
    _stats.walking += us_since(t2);
    ++_stats.steps;
}

void BotHive::take_events(std::vector<HiveEvent>& out) {
    out.clear();
    // The caller's emptied buffer becomes the next event list, so no memory is given up on either
    // side.
    out.swap(_events);
}

HivePose BotHive::get_pose(int id) const {
    const Bot* b = bot(id);
    return b ? b->pose : HivePose{};
}

// Counts targets seen within the last 3 seconds. Several bots watching one enemy report it once,
// since positions under 2 m apart are merged.
std::vector<eng::Vec3> BotHive::get_spotted(int side) const {
    std::vector<eng::Vec3> out;
    for (const Bot& b : _bots) {
        if (b.side != side || !b.alive || b.down || b.target_kind == 0 || b.seen_t < _time - 3.0f) continue;
        bool known = false;
        for (const eng::Vec3& p : out) known = known || glm::length(p - b.target_pos) < 2.0f;
        if (!known) out.push_back(b.target_pos);
    }
    return out;
}

std::vector<eng::Vec3> BotHive::get_path(int id) const {
    std::vector<eng::Vec3> out;
    const Bot* b = bot(id);
    if (!b || !b->has_goal) return out;
    // With no path found, the straight line to the goal stands in for it.
    if (!_nav.find_path(b->pos, b->goal, out)) out = {b->pos, b->goal};
    return out;
}

int BotHive::get_air_phase(int id) const {
    const Bot* b = bot(id);
    return b && b->air != AIR_NONE ? b->phase : -1;
}

int BotHive::get_mode(int id) const {
    const Bot* b = bot(id);
    return b ? b->mode : MODE_IDLE;
}

HiveStats BotHive::take_stats() {
    // Reading resets the counters, so there should be one reader.
    HiveStats s = _stats;
    _stats = HiveStats{};
    return s;
}

}  // namespace native
