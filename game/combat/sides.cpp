/*
 * Answers which side a node, a number or the player belongs to, and puts the side's flag on
 * vehicles and sleeves. The catalogue and one painted texture per side are loaded together on the
 * first call that needs either, then shared read-only. assign() stores the side number in the
 * body's "side" meta, where side_of() and own() read it back, and hangs the flag decals; sleeves()
 * does the same for a figure's arms without touching the meta. Out-of-range side numbers get
 * fallbacks here, so callers may pass -1.
 */
#include "game/combat/sides.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <type_traits>
#include <variant>

#include "engine/anim/bone_attachment.h"
#include "engine/anim/skeleton.h"
#include "engine/core/log.h"
#include "engine/core/node3d.h"
#include "engine/core/strfmt.h"
#include "engine/io/paths.h"
#include "engine/io/translation.h"
#include "engine/render/render_nodes.h"
#include "game/core/model_kit.h"
#include "game/core/noise_textures.h"
#include "game/core/settings.h"

namespace game {

const eng::Color Sides::RIM_DEAD{0.9f, 0.86f, 0.76f, 1.0f};

namespace {

// A small deterministic generator for the cloth's holes (the draws follow the pixel order).
struct ClothRng {
    uint64_t s;
    // Xorshift never leaves a zero state; the + 1 keeps a seed of 0 from getting stuck there.
    explicit ClothRng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    float next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        // The top 24 bits fit a float exactly, so the result is at least 0 and always below 1.
        return float(s >> 40) / float(1u << 24);
    }
};

// Takes h, s and v in 0..1. h * 6 picks one of six sectors, and adding v - c lifts all channels to
// the wanted brightness: h 1/3, s 1, v 0.4 gives (0, 0.4, 0).
eng::Vec3 hsv_to_rgb(float h, float s, float v) {
    float c = v * s, hp = h * 6.0f, x = c * (1.0f - std::abs(std::fmod(hp, 2.0f) - 1.0f));
    eng::Vec3 r = hp < 1 ? eng::Vec3(c, x, 0) : hp < 2 ? eng::Vec3(x, c, 0) : hp < 3 ? eng::Vec3(0, c, x)
                : hp < 4 ? eng::Vec3(0, x, c) : hp < 5 ? eng::Vec3(x, 0, c) : eng::Vec3(c, 0, x);
    return r + eng::Vec3(v - c);
}

// The cloth: the shapes painted in order over white, dusted and worn the same way every run.
eng::Image draw_flag(const std::vector<FlagShape>& shapes, int side) {
    eng::Image img(Sides::FLAG_W, Sides::FLAG_H);
    ClothRng rng(uint64_t(1234 + side));
    const eng::Color dust(0.85f, 0.8f, 0.7f, 1.0f);
    for (int y = 0; y < Sides::FLAG_H; ++y)
        for (int x = 0; x < Sides::FLAG_W; ++x) {
            float u = (float(x) + 0.5f) / float(Sides::FLAG_W), v = (float(y) + 0.5f) / float(Sides::FLAG_H);
            eng::Color c(1.0f);
            for (const FlagShape& shape : shapes)
                if (Sides::covers(shape.form, u, v)) c = shape.color;
            // Noise both dusts and wears the cloth. The dust share is 0.5n + 0.15 held to 0..0.4,
            // so n = 0.2 mixes in a quarter and anything below -0.3 stays unstained.
            float n = float(NoiseTextures::simplex(77 + side, double(x) * 0.04, double(y) * 0.04));
            c = eng::lerp(c, dust, std::clamp(0.5f * n + 0.15f, 0.0f, 0.4f));
            float alpha = 1.0f;
            // A pixel takes one to three draws depending on the branches below, so an extra draw
            // or a swapped condition moves the holes in all later pixels.
            if (rng.next() < 0.012f) alpha = 0.0f;  // a pin hole
            else if (n > 0.55f && rng.next() < 0.5f) alpha = 0.0f;  // a worn patch
            // The outer two pixels on each edge fray: about 70 percent keep 0.6 of their alpha,
            // the rest vanish. A hole stays a hole.
            if (x < 2 || y < 2 || x > Sides::FLAG_W - 3 || y > Sides::FLAG_H - 3) alpha = rng.next() < 0.7f ? alpha * 0.6f : 0.0f;
            // Set last, so the wear alone decides the alpha and that of the shape's colour is
            // dropped.
            c.w = alpha;
            img.set(x, y, c);
        }
    return img;
}

// The catalogue and its flag pictures: made on first use, the only state Sides keeps, and
// constant from then on.
struct Loaded {
    SideCatalogue cat;
    std::vector<eng::TexturePtr> flags;  // one per side
};

Loaded load() {
    Loaded l{SideCatalogue::load(eng::Paths::resource(Sides::DATA_PATH)), {}};
    for (size_t i = 0; i < l.cat.sides.size(); ++i)
        l.flags.push_back(eng::Texture::from_image(draw_flag(l.cat.sides[i].flag, int(i))));
    return l;
}

const Loaded& loaded() {
    // Built once per run, so later edits to the file have no effect until a restart. load() must
    // not call anything that comes back to loaded(), since re-entering a static's initialisation
    // is undefined; Sides::covers, used while painting, does not.
    static const Loaded l = load();
    return l;
}

const SideCatalogue& cat() { return loaded().cat; }

// Null for a number outside the catalogue. The pointer stays good, because the catalogue is not
// changed after loading.
const SideDef* side_def(int side) {
    const SideCatalogue& c = cat();
    return side >= 0 && side < int(c.sides.size()) ? &c.sides[size_t(side)] : nullptr;
}

}  // namespace

int Sides::base_side() { return cat().player; }

int Sides::count() { return int(cat().sides.size()); }

int Sides::player_side(const eng::Node* from) {
    Settings* s = from ? Settings::of(from) : nullptr;
    // The player's own choice wins while it names an existing side; otherwise the file's home side
    // is used.
    if (s && s->side >= 0 && s->side < count()) return s->side;
    return base_side();
}

int Sides::side_of(const eng::Node* node) { return node ? node->get_meta_or<int>("side", -1) : -1; }

// player_side() is never negative, so a null node or one without the meta, both -1, is not the
// player's own.
bool Sides::own(const eng::Node* node) { return side_of(node) == player_side(node); }

eng::Color Sides::parse_color(const std::string& t) {
    if (auto c = SideCatalogue::color_of(t)) return *c;
    eng::Log::warn("СТОРОНЫ: не цвет \"" + t + "\"");
    return eng::Color(1.0f);
}

eng::Color Sides::color(int side) {
    const SideDef* d = side_def(side);
    return d ? d->color : eng::Color(0.75f, 0.8f, 0.85f, 1.0f);
}

// Keeps the hue, raises the saturation and fixes the brightness at 0.4. Grey has no hue, so h
// stays 0 and the 0.25 floor tints it: #808080 becomes (0.4, 0.3, 0.3).
eng::Color Sides::dead_color(int side) {
    if (side < 0 || side >= count()) return eng::Color(0.2f, 0.2f, 0.2f, 1.0f);
    eng::Color c = color(side);
    float mx = std::max({c.x, c.y, c.z}), mn = std::min({c.x, c.y, c.z}), d = mx - mn;
    float h = 0.0f;
    if (d > 1e-6f) {
        // With red on top and blue above green the quotient is negative; adding 6 before the
        // remainder turns -0.5 into 5.5.
        if (mx == c.x) h = std::fmod((c.y - c.z) / d + 6.0f, 6.0f);
        else if (mx == c.y) h = (c.z - c.x) / d + 2.0f;
        else h = (c.x - c.y) / d + 4.0f;
        h /= 6.0f;
    }
    float s = mx > 1e-6f ? d / mx : 0.0f;
    return eng::Color(hsv_to_rgb(h, std::min(1.0f, 1.3f * s + 0.25f), 0.4f), 1.0f);
}

std::string Sides::title(int side, bool short_name) {
    const SideDef* d = side_def(side);
    if (!d) return {};
    return eng::tr(short_name ? d->short_name : d->name);
}

// Except for the rectangle, u is scaled by ASPECT first, so distances are measured in flag heights
// on both axes.
bool Sides::covers(const FlagForm& shape, float u, float v) {
    return std::visit(
        [&](const auto& f) {
            using F = std::decay_t<decltype(f)>;
            if constexpr (std::is_same_v<F, FlagRect>) {
                return u >= f.x && u <= f.x + f.w && v >= f.y && v <= f.y + f.h;
            } else if constexpr (std::is_same_v<F, FlagDiag>) {
                eng::Vec2 p(ASPECT * u, v), a(0, 1), b(ASPECT, 0);
                eng::Vec2 ab = b - a, ap = p - a;
                // The cross product divided by the length of ab is the distance from the point to
                // the diagonal; half the width lies on each side.
                float dist = std::abs(ab.x * ap.y - ab.y * ap.x) / glm::length(ab);
                return dist < f.width * 0.5f;
            } else if constexpr (std::is_same_v<F, FlagRing>) {
                eng::Vec2 p((u - f.u) * ASPECT, v - f.v);
                return std::abs(glm::length(p) - f.radius) < f.width * 0.5f;
            } else {
                int n = std::max(2, f.points);
                eng::Vec2 p((u - f.u) * ASPECT, v - f.v);
                float len = glm::length(p);
                // The direction is undefined at the very centre, so it is decided by the radius
                // alone.
                if (len < 1e-6f) return f.radius > 0.0f;
                // Clockwise from up (toward smaller v). The tip points up: a tip at 0 and every 2pi/n.
                float ang = std::atan2(p.x, -p.y);
                float seg = eng::TAU / float(n), half = seg * 0.5f;
                // Wraps the angle to its offset from the nearest tip, -half..half. The four extra
                // turns are whole segments and keep fmod's input positive. With five points, 80
                // degrees gives (80 + 36) mod 72 - 36 = 8, which is 8 past the tip at 72.
                float a = std::fmod(ang + half + eng::TAU * 4.0f, seg) - half;
                // The edge runs from the full radius at a tip to 0.45 of it midway between two
                // tips.
                float allowed = f.radius * eng::lerpf(1.0f, 0.45f, std::abs(a) / half);
                return len < allowed;
            }
        },
        shape);
}

// Paints a new picture on each call. An unknown side gives blank worn cloth here, while flag()
// returns null for it.
eng::Image Sides::flag_image(int side) {
    const SideDef* d = side_def(side);
    return draw_flag(d ? d->flag : std::vector<FlagShape>{}, side);
}

eng::TexturePtr Sides::flag(int side) {
    const Loaded& l = loaded();
    return side >= 0 && side < int(l.flags.size()) ? l.flags[size_t(side)] : nullptr;
}

std::vector<Sides::Spot> Sides::spots(const std::string& model_name) {
    const auto& all = cat().spots;
    auto it = all.find(model_name);
    return it == all.end() ? std::vector<Spot>{} : it->second;
}

void Sides::assign(eng::Node3D* body, int side, const std::string& model_name, eng::Node3D* model) {
    if (!body) return;
    body->set_meta("side", side);
    // Old decals go first, so giving a body another side does not stack flags.
    for (eng::Node* old : body->find_children_prefix("SideFlag"))
        if (dynamic_cast<eng::Decal*>(old) && old->parent()) old->parent()->remove_child(old);
    std::vector<Spot> list;
    if (model)
        for (const char* name : {"Flag_L", "Flag_R", "Flag_RL", "Flag_RR"})
            if (eng::Node3D* n = ModelKit::find(model, name)) {
                eng::Vec3 at = ModelKit::rel(body, n).origin;
                list.push_back({at, at.x >= 0.0f ? 1.0f : -1.0f, 0.6f, 0.4f});
            }
    // Marker nodes in the model take precedence: one found marker is enough to ignore the
    // catalogue's spots.
    if (list.empty()) list = spots(model_name);
    eng::TexturePtr tex = flag(side);
    for (size_t i = 0; i < list.size(); ++i) {
        const Spot& s = list[i];
        auto* d = body->add<eng::Decal>(eng::strfmt("SideFlag%d", {int(i)}));
        d->texture = tex;
        // A flag on the centre plane still gets a thin box rather than none.
        float depth = std::max(0.1f, std::min(1.0f, 1.2f * std::abs(s.at.x)));
        // The middle value is the projection depth, 1.2 times the distance from the centre plane:
        // x = 0.5 gives 0.6, x = 2 is capped at 1.
        d->size = eng::Vec3(s.w, depth, s.h);
        // Projects inward along -out X; upright, and unmirrored seen from outside the flank.
        eng::Vec3 y(s.out, 0, 0), z(0, -1, 0);
        // Taking x from y and z keeps the basis right-handed on both flanks: x is -Z on the left
        // and +Z on the right.
        eng::Vec3 x = glm::cross(y, z);
        d->set_transform(eng::Transform(eng::Mat3(x, y, z), s.at));
        d->normal_fade = 0.4f;
        d->upper_fade = d->lower_fade = 0.05f;
        d->albedo_mix = 0.92f;
        d->modulate = eng::Color(0.93f, 0.9f, 0.84f, 1.0f);
        d->visibility_end = 120.0f;
        d->cull_mask = 1u;
    }
}

void Sides::sleeves(eng::Node3D* model, int side) {
    if (!model) return;
    for (eng::Node* old : model->find_children_prefix("SleeveFlag"))
        if (dynamic_cast<eng::BoneAttachment*>(old) && old->parent()) old->parent()->remove_child(old);
    // Comes after the removal, so a negative side strips the patches from a model.
    if (side < 0) return;
    auto* skel = model->find_child_of_type<eng::Skeleton>();
    if (!skel) return;
    for (const char* letter : {"L", "R"}) {
        auto bone = [&](const char* stem) {
            // Two spellings are tried, such as "upper_arm.L" and then "upper_arm_L".
            int i = skel->find_bone(std::string(stem) + "." + letter);
            return i >= 0 ? i : skel->find_bone(std::string(stem) + "_" + letter);
        };
        int upper = bone("upper_arm"), fore = bone("forearm");
        if (upper < 0 || fore < 0) continue;
        eng::Transform up_rest = skel->bone_global_rest(upper);
        eng::Vec3 shoulder = up_rest.origin;
        eng::Vec3 arm = skel->bone_global_rest(fore).origin - shoulder;
        if (glm::length(arm) < 1e-5f) continue;
        eng::Vec3 down = glm::normalize(arm);
        // The outward side comes from where the shoulder sits at rest, not from the letter; within
        // 0.01 of the middle it is +X.
        eng::Vec3 lateral = std::abs(shoulder.x) <= 0.01f ? eng::Vec3(1, 0, 0) : eng::Vec3(shoulder.x > 0 ? 1.0f : -1.0f, 0, 0);
        // Removes the part of `lateral` that runs along the arm, leaving a direction square to it.
        // An arm resting straight out sideways leaves almost nothing and is skipped, as it has no
        // direction to normalize.
        eng::Vec3 out = lateral - down * glm::dot(lateral, down);
        if (glm::length(out) < 1e-5f) continue;
        out = glm::normalize(out);
        eng::Vec3 across = glm::cross(out, down);
        auto* att = skel->add<eng::BoneAttachment>(std::string("SleeveFlag") + letter, skel->bone_name(upper));
        auto* d = att->add<eng::Decal>("SleevePatch");
        d->texture = flag(side);
        d->size = eng::Vec3(0.09f, 0.14f, 0.06f);
        // In skeleton space: 32 percent of the way from shoulder to elbow, moved 0.03 outward.
        eng::Transform place(eng::Mat3(across, out, down), shoulder + 0.32f * arm + 0.03f * out);
        // Relative to the bone's rest pose, so the patch follows the bone.
        d->set_transform(up_rest.affine_inverse() * place);
        d->normal_fade = 0.5f;
        d->upper_fade = 0.1f;
        d->lower_fade = 0.6f;
        d->albedo_mix = 0.95f;
        d->modulate = eng::Color(0.9f, 0.87f, 0.8f, 1.0f);
        d->visibility_end = 55.0f;
        d->cull_mask = 1u;
        att->follow(*skel);
    }
}

}  // namespace game
