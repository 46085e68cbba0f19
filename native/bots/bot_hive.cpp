#include "native/bots/bot_hive.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/character_body.h"

namespace native {

BotHive::BotHive(std::string name) : BotBrain(std::move(name)) {}

BotHive::Bot* BotHive::at(int id) { return id >= 0 && id < int(_bots.size()) ? &_bots[size_t(id)] : nullptr; }

const BotHive::Bot* BotHive::bot(int id) const {
    return id >= 0 && id < int(_bots.size()) ? &_bots[size_t(id)] : nullptr;
}

int BotHive::add_bot(eng::CharacterBody* body, int side) {
    Bot b;
    b.body = body;
    b.side = side;
    if (body) b.home = body->global_position();
    _bots.push_back(std::move(b));
    return int(_bots.size()) - 1;
}

void BotHive::set_home(int id, const eng::Vec3& p) {
    if (Bot* b = at(id)) b->home = p;
}
void BotHive::set_skill(int id, float skill) {
    if (Bot* b = at(id); b && std::isfinite(skill)) b->skill = std::clamp(skill, 0.8f, 1.2f);
}
void BotHive::set_yaw(int id, float yaw) {
    if (Bot* b = at(id); b && std::isfinite(yaw)) b->yaw = yaw;
}
void BotHive::set_role(int id, int role) {
    if (Bot* b = at(id)) b->role = std::clamp(role, 0, ROLE_COUNT - 1);
}
void BotHive::set_weapon(int id, const HiveWeapon& w) {
    if (Bot* b = at(id)) b->weapon = w;
}
void BotHive::set_grenades(int id, int n) {
    if (Bot* b = at(id)) b->grenades = std::clamp(n, 0, 2);
}
void BotHive::set_binoculars(int id, bool on) {
    if (Bot* b = at(id)) b->binoculars = on;
}

void BotHive::nav_clear() {
    _areas.clear();
    _nav_done = false;
}

int BotHive::nav_add_area(const NavRect& rect, float cell) {
    _areas.push_back(NavArea{rect, cell > 0.0f ? cell : 1.0f, {}});
    return int(_areas.size()) - 1;
}

void BotHive::nav_add_box(int area, const eng::Transform& xf, const eng::Vec3& half) {
    if (area < 0 || area >= int(_areas.size())) return;
    _areas[size_t(area)].boxes.push_back(NavBox{xf, half});
}

void BotHive::nav_finish() { _nav_done = true; }

void BotHive::set_order(int id, int type, const std::vector<eng::Vec3>& points, float radius) {
    Bot* b = at(id);
    if (!b) return;
    b->order = std::clamp(type, int(ORDER_WAIT), int(ORDER_PATROL));
    b->order_points = points;
    b->order_radius = std::isfinite(radius) ? std::max(radius, 0.0f) : 0.0f;
}

int BotHive::get_order(int id) const {
    const Bot* b = bot(id);
    return b ? b->order : ORDER_WAIT;
}

void BotHive::set_down(int id, bool down) {
    if (Bot* b = at(id)) b->down = down;
}
void BotHive::set_alive(int id, bool alive) {
    if (Bot* b = at(id)) b->alive = alive;
}
void BotHive::set_local(int id, bool local) {
    if (Bot* b = at(id)) b->local = local;
}
void BotHive::notify_hit(int id, const eng::Vec3& from) {
    if (Bot* b = at(id)) b->hit_from = from;
}

void BotHive::step(float dt) {
    if (!(dt > 0.0f)) return;
    for (Bot& b : _bots) {
        eng::CharacterBody* body = b.body.get();
        if (!body || !b.local || !b.alive || b.down || !body->is_inside_tree()) continue;
        // Standing: no walk of its own, only the fall onto the ground below; a body at rest
        // on the floor has nothing to sweep.
        if (body->is_on_floor() && body->velocity == eng::Vec3(0.0f)) continue;
        eng::Vec3 v(0.0f, body->is_on_floor() ? 0.0f : body->velocity.y - GRAVITY * dt, 0.0f);
        body->velocity = v;
        body->move_and_slide(dt);
    }
}

std::vector<HiveEvent> BotHive::take_events() {
    std::vector<HiveEvent> out;
    out.swap(_events);
    return out;
}

HivePose BotHive::get_pose(int id) const {
    HivePose p;
    if (const Bot* b = bot(id)) p.yaw = b->yaw;
    return p;
}

std::vector<eng::Vec3> BotHive::get_spotted(int) const { return {}; }

}  // namespace native
