/*
 * Builds a ladder as one mesh plus one collision box and swings both between stowed and out. In
 * its own frame the ladder starts at the top end and runs along +z, and frame turns that axis
 * outward and tilts it down. The path is make, then pose once, then step every frame; step calls
 * pose, and pose is the place where the stored fraction, the mesh and the box are brought into
 * line.
 */
#include "game/vehicles/boarding_ladder.h"

#include <algorithm>
#include <cmath>

#include "engine/render/render_nodes.h"
#include "engine/scene/mesh_data.h"
#include "game/core/model_kit.h"

namespace game {

namespace {

constexpr float SLOPE = eng::PI / 4.0f;
constexpr float RAIL_X = 0.375f;

// A box's triangles appended to one surface, centred at c.
void append_box(eng::MeshArrays& out, const eng::Vec3& size, const eng::Vec3& c) {
    const eng::MeshPtr box = eng::Mesh::box(size);
    const eng::MeshArrays& a = box->surface(0).arrays;
    // The offset is taken before the new vertices go in: with 24 already there, index 3 of the box
    // becomes 27.
    const auto base = uint32_t(out.positions.size());
    for (const eng::Vec3& p : a.positions) out.positions.push_back(p + c);
    out.normals.insert(out.normals.end(), a.normals.begin(), a.normals.end());
    out.uvs.insert(out.uvs.end(), a.uvs.begin(), a.uvs.end());
    for (uint32_t i : a.indices) out.indices.push_back(base + i);
}

eng::MaterialPtr ladder_material() {
    eng::MaterialData d;
    d.name = "metal_ladder";
    d.base_color = eng::Color(0.42f, 0.43f, 0.42f, 1.0f);
    d.roughness = 0.6f;
    d.metallic = 0.6f;
    return ModelKit::material_for(d);
}

}  // namespace

// A 1.97 m ladder gets int(4.69) = 4 rungs; short ones still get three.
int BoardingLadder::rungs(float length) { return std::max(3, int(length / 0.42f)); }

LadderRecord BoardingLadder::make(eng::CollisionObject* body, const eng::Vec3& sill, int side) {
    LadderRecord l;
    if (!body) return l;
    l.body = body;
    l.side = side >= 0 ? 1 : -1;
    l.mid = sill;
    // The length is the slope's hypotenuse: a sill at 1.45 m gives 1.39 / 0.707 = 1.97 m. The
    // lower limit keeps the box from having no length when the sill is near the ground.
    l.length = std::max(0.1f, (sill.y - THICK) / std::sin(SLOPE));
    eng::MeshArrays arr;
    for (float x : {-RAIL_X, RAIL_X}) append_box(arr, eng::Vec3(0.05f, 0.08f, l.length), eng::Vec3(x, 0.0f, l.length * 0.5f));
    const int n = rungs(l.length);
    for (int i = 0; i < n; ++i)
        append_box(arr, eng::Vec3(W, 0.03f, 0.18f), eng::Vec3(0.0f, 0.0f, l.length * (float(i) + 0.6f) / float(n)));
    auto mesh = std::make_shared<eng::Mesh>();
    mesh->add_surface(std::move(arr), ladder_material());
    l.root = body->add<eng::MeshInstance>(l.side > 0 ? "Ladder_L" : "Ladder_R", mesh);
    l.shape = body->add_shape(eng::Shape::box(eng::Vec3(W, THICK, l.length)), frame(l, 0.0f));
    if (l.shape >= 0) body->set_shape_enabled(l.shape, false);
    return l;
}

eng::Transform BoardingLadder::frame(const LadderRecord& l, float t) {
    const float c = std::clamp(std::isfinite(t) ? t : 0.0f, 0.0f, 1.0f);
    // The swing eases in and out: t 0.25 gives k 0.156, about 7 degrees of the 45. At k 0 the
    // ladder lies level, drawn inward by 0.8 of its length.
    const float k = c * c * (3.0f - 2.0f * c);
    const eng::Quat tilt = glm::angleAxis(SLOPE * k, eng::Vec3(1, 0, 0));
    const eng::Quat turn = glm::angleAxis(eng::PI * 0.5f * float(l.side), eng::Vec3(0, 1, 0));
    const eng::Mat3 basis(glm::mat3_cast(turn * tilt));
    const float s = float(l.side);
    const eng::Vec3 top = l.mid + eng::Vec3(s * 0.08f, -0.04f, 0.0f) - eng::Vec3(s, 0.0f, 0.0f) * ((1.0f - k) * l.length * 0.8f);
    return eng::Transform(basis, top);
}

void BoardingLadder::step(LadderRecord& l, bool wanted, float dt) {
    const float goal = wanted ? 1.0f : 0.0f, d = std::max(dt, 0.0f) / SWING_TIME;
    const float t = l.t < goal ? std::min(goal, l.t + d) : std::max(goal, l.t - d);
    // A ladder at rest in the stowed position is left alone, but the step that reaches 0 still
    // poses it, which hides it.
    if (t != l.t || t > 0.0f) pose(l, t);
}

void BoardingLadder::pose(LadderRecord& l, float t) {
    l.t = std::clamp(std::isfinite(t) ? t : 0.0f, 0.0f, 1.0f);
    const eng::Transform f = frame(l, l.t);
    if (eng::Node3D* r = l.root.get()) {
        r->set_transform(f);
        r->set_visible(l.t > 0.01f);
    }
    if (eng::CollisionObject* b = l.body.get(); b && l.shape >= 0) {
        // The frame sits at the top end, so the box centre goes half a length down the slope.
        b->set_shape_transform(l.shape, eng::Transform(f.basis, f.xform(eng::Vec3(0.0f, -0.02f, l.length * 0.5f))));
        b->set_shape_enabled(l.shape, l.t >= 0.99f);
    }
}

}  // namespace game
