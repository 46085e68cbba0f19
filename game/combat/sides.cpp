#include "game/combat/sides.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "engine/anim/bone_attachment.h"
#include "engine/anim/skeleton.h"
#include "engine/core/log.h"
#include "engine/core/node3d.h"
#include "engine/core/strfmt.h"
#include "engine/io/json_io.h"
#include "engine/io/paths.h"
#include "engine/io/translation.h"
#include "engine/render/render_nodes.h"
#include "game/core/model_kit.h"
#include "game/core/noise_textures.h"
#include "game/core/settings.h"

namespace game {

const eng::Color Sides::RIM_DEAD{0.9f, 0.86f, 0.76f, 1.0f};

namespace {

struct SideData {
    bool read = false;
    int player = 0;
    eng::Variant sides = eng::Variant::Array{};
    eng::Variant spots = eng::Variant::dict();
    std::map<int, eng::TexturePtr> flags;
};

// Read once for the run; a missing or broken file leaves two plain sides and says so.
SideData& data() {
    static SideData d;
    if (d.read) return d;
    d.read = true;
    std::string path = eng::Paths::resource(Sides::DATA_PATH);
    auto j = path.empty() ? std::nullopt : eng::JsonIO::read(path);
    if (!j) {
        eng::Log::error(std::string("стороны: нет файла ") + Sides::DATA_PATH + ", две стороны без флагов");
    } else {
        eng::Variant v = eng::JsonIO::to_variant(*j);
        d.player = int(v.get("player").as_int(0));
        if (v.get("sides").is_array()) d.sides = v.get("sides");
        if (v.get("spots").is_dict()) d.spots = v.get("spots");
    }
    // The game assumes exactly two sides: fill up what the file lacks.
    while (d.sides.size() < 2) {
        eng::Variant s = eng::Variant::dict();
        s.set("name", "SIDE_NAME_" + std::to_string(d.sides.size()));
        s.set("short", "SIDE_SHORT_" + std::to_string(d.sides.size()));
        s.set("color", "#808080");
        d.sides.as_array().push_back(s);
    }
    if (d.player < 0 || d.player >= int(d.sides.size())) d.player = 0;
    return d;
}

const eng::Variant& side_entry(int side) {
    static const eng::Variant none;
    const SideData& d = data();
    if (side < 0 || side >= int(d.sides.size())) return none;
    return d.sides.as_array()[size_t(side)];
}

float num(const eng::Variant& a, size_t i) {
    return a.is_array() && i < a.size() ? float(a.as_array()[i].as_float()) : 0.0f;
}

// A small deterministic generator for the cloth's holes (the draws follow the pixel order).
struct ClothRng {
    uint64_t s;
    explicit ClothRng(uint64_t seed) : s(seed * 0x9E3779B97F4A7C15ull + 1) {}
    float next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return float(s >> 40) / float(1u << 24);
    }
};

eng::Vec3 hsv_to_rgb(float h, float s, float v) {
    float c = v * s, hp = h * 6.0f, x = c * (1.0f - std::abs(std::fmod(hp, 2.0f) - 1.0f));
    eng::Vec3 r = hp < 1 ? eng::Vec3(c, x, 0) : hp < 2 ? eng::Vec3(x, c, 0) : hp < 3 ? eng::Vec3(0, c, x)
                : hp < 4 ? eng::Vec3(0, x, c) : hp < 5 ? eng::Vec3(x, 0, c) : eng::Vec3(c, 0, x);
    return r + eng::Vec3(v - c);
}

}  // namespace

int Sides::base_side() { return data().player; }

int Sides::count() { return int(data().sides.size()); }

int Sides::player_side(const eng::Node* from) {
    Settings* s = from ? Settings::of(from) : nullptr;
    if (s && s->side >= 0 && s->side < count()) return s->side;
    return base_side();
}

int Sides::side_of(const eng::Node* node) { return node ? node->get_meta_or<int>("side", -1) : -1; }

bool Sides::own(const eng::Node* node) { return side_of(node) == player_side(node); }

eng::Color Sides::parse_color(const std::string& t) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string h = !t.empty() && t[0] == '#' ? t.substr(1) : t;
    if (h.size() == 3) h = {h[0], h[0], h[1], h[1], h[2], h[2]};
    if (h.size() != 6 || !std::all_of(h.begin(), h.end(), [&](char c) { return hex(c) >= 0; })) {
        eng::Log::warn("стороны: не цвет \"" + t + "\"");
        return eng::Color(1.0f);
    }
    auto byte = [&](size_t i) { return float(hex(h[i]) * 16 + hex(h[i + 1])) / 255.0f; };
    return eng::Color(byte(0), byte(2), byte(4), 1.0f);
}

eng::Color Sides::color(int side) {
    if (side < 0 || side >= count()) return eng::Color(0.75f, 0.8f, 0.85f, 1.0f);
    return parse_color(side_entry(side).get("color").as_string());
}

eng::Color Sides::dead_color(int side) {
    if (side < 0 || side >= count()) return eng::Color(0.2f, 0.2f, 0.2f, 1.0f);
    eng::Color c = color(side);
    float mx = std::max({c.x, c.y, c.z}), mn = std::min({c.x, c.y, c.z}), d = mx - mn;
    float h = 0.0f;
    if (d > 1e-6f) {
        if (mx == c.x) h = std::fmod((c.y - c.z) / d + 6.0f, 6.0f);
        else if (mx == c.y) h = (c.z - c.x) / d + 2.0f;
        else h = (c.x - c.y) / d + 4.0f;
        h /= 6.0f;
    }
    float s = mx > 1e-6f ? d / mx : 0.0f;
    return eng::Color(hsv_to_rgb(h, std::min(1.0f, 1.3f * s + 0.25f), 0.4f), 1.0f);
}

std::string Sides::title(int side, bool short_name) {
    const eng::Variant& e = side_entry(side);
    if (e.is_nil()) return {};
    return eng::tr(e.get(short_name ? "short" : "name").as_string());
}

bool Sides::covers(const eng::Variant& shape, float u, float v) {
    if (shape.has("rect")) {
        const eng::Variant& r = shape.get("rect");
        float x = num(r, 0), y = num(r, 1), w = num(r, 2), h = num(r, 3);
        return u >= x && u <= x + w && v >= y && v <= y + h;
    }
    if (shape.has("diag")) {
        float width = float(shape.get("diag").as_float());
        eng::Vec2 p(ASPECT * u, v), a(0, 1), b(ASPECT, 0);
        eng::Vec2 ab = b - a, ap = p - a;
        float dist = std::abs(ab.x * ap.y - ab.y * ap.x) / glm::length(ab);
        return dist < width * 0.5f;
    }
    if (shape.has("ring")) {
        const eng::Variant& r = shape.get("ring");
        eng::Vec2 p((u - num(r, 0)) * ASPECT, v - num(r, 1));
        return std::abs(glm::length(p) - num(r, 2)) < num(r, 3) * 0.5f;
    }
    if (shape.has("star")) {
        const eng::Variant& r = shape.get("star");
        int n = std::max(2, int(num(r, 3)));
        float rad = num(r, 2);
        eng::Vec2 p((u - num(r, 0)) * ASPECT, v - num(r, 1));
        float len = glm::length(p);
        if (len < 1e-6f) return rad > 0.0f;
        // Clockwise from up (toward smaller v). The tip points up: a tip at 0 and every 2pi/n.
        float ang = std::atan2(p.x, -p.y);
        float seg = eng::TAU / float(n), half = seg * 0.5f;
        float a = std::fmod(ang + half + eng::TAU * 4.0f, seg) - half;
        float allowed = rad * eng::lerpf(1.0f, 0.45f, std::abs(a) / half);
        return len < allowed;
    }
    return false;
}

eng::Image Sides::flag_image(int side) {
    eng::Image img(FLAG_W, FLAG_H);
    const eng::Variant& design = side_entry(side).get("flag");
    std::vector<std::pair<eng::Variant, eng::Color>> shapes;
    if (design.is_array())
        for (const auto& s : design.as_array()) shapes.emplace_back(s, parse_color(s.get("color").as_string()));
    ClothRng rng(uint64_t(1234 + side));
    const eng::Color dust(0.85f, 0.8f, 0.7f, 1.0f);
    for (int y = 0; y < FLAG_H; ++y)
        for (int x = 0; x < FLAG_W; ++x) {
            float u = (float(x) + 0.5f) / float(FLAG_W), v = (float(y) + 0.5f) / float(FLAG_H);
            eng::Color c(1.0f);
            for (const auto& [shape, col] : shapes)
                if (covers(shape, u, v)) c = col;
            float n = float(NoiseTextures::simplex(77 + side, double(x) * 0.04, double(y) * 0.04));
            c = eng::lerp(c, dust, std::clamp(0.5f * n + 0.15f, 0.0f, 0.4f));
            float alpha = 1.0f;
            if (rng.next() < 0.012f) alpha = 0.0f;  // a pin hole
            else if (n > 0.55f && rng.next() < 0.5f) alpha = 0.0f;  // a worn patch
            if (x < 2 || y < 2 || x > FLAG_W - 3 || y > FLAG_H - 3) alpha = rng.next() < 0.7f ? alpha * 0.6f : 0.0f;
            c.w = alpha;
            img.set(x, y, c);
        }
    return img;
}

eng::TexturePtr Sides::flag(int side) {
    if (side < 0 || side >= count()) return nullptr;
    auto& cache = data().flags;
    auto it = cache.find(side);
    if (it != cache.end()) return it->second;
    auto tex = eng::Texture::from_image(flag_image(side));
    cache.emplace(side, tex);
    return tex;
}

std::vector<Sides::Spot> Sides::spots(const std::string& model_name) {
    std::vector<Spot> out;
    const eng::Variant& list = data().spots.get(model_name);
    if (!list.is_array()) return out;
    for (const auto& s : list.as_array()) {
        if (!s.is_array() || s.size() < 6) continue;
        out.push_back({eng::Vec3(num(s, 0), num(s, 1), num(s, 2)), num(s, 3) >= 0 ? 1.0f : -1.0f, num(s, 4), num(s, 5)});
    }
    return out;
}

void Sides::assign(eng::Node3D* body, int side, const std::string& model_name, eng::Node3D* model) {
    if (!body) return;
    body->set_meta("side", side);
    for (eng::Node* old : body->find_children_prefix("SideFlag"))
        if (dynamic_cast<eng::Decal*>(old) && old->parent()) old->parent()->remove_child(old);
    std::vector<Spot> list;
    if (model)
        for (const char* name : {"Flag_L", "Flag_R", "Flag_RL", "Flag_RR"})
            if (eng::Node3D* n = ModelKit::find(model, name)) {
                eng::Vec3 at = ModelKit::rel(body, n).origin;
                list.push_back({at, at.x >= 0.0f ? 1.0f : -1.0f, 0.6f, 0.4f});
            }
    if (list.empty()) list = spots(model_name);
    eng::TexturePtr tex = flag(side);
    for (size_t i = 0; i < list.size(); ++i) {
        const Spot& s = list[i];
        auto* d = body->add<eng::Decal>(eng::strfmt("SideFlag%d", {int(i)}));
        d->texture = tex;
        // A flag on the centre plane still gets a thin box rather than none.
        float depth = std::max(0.1f, std::min(1.0f, 1.2f * std::abs(s.at.x)));
        d->size = eng::Vec3(s.w, depth, s.h);
        // Projects inward along -out X; upright, and unmirrored seen from outside the flank.
        eng::Vec3 y(s.out, 0, 0), z(0, -1, 0);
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
    if (side < 0) return;
    auto* skel = model->find_child_of_type<eng::Skeleton>();
    if (!skel) return;
    for (const char* letter : {"L", "R"}) {
        auto bone = [&](const char* stem) {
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
        eng::Vec3 lateral = std::abs(shoulder.x) <= 0.01f ? eng::Vec3(1, 0, 0) : eng::Vec3(shoulder.x > 0 ? 1.0f : -1.0f, 0, 0);
        eng::Vec3 out = lateral - down * glm::dot(lateral, down);
        if (glm::length(out) < 1e-5f) continue;
        out = glm::normalize(out);
        eng::Vec3 across = glm::cross(out, down);
        auto* att = skel->add<eng::BoneAttachment>(std::string("SleeveFlag") + letter, skel->bone_name(upper));
        auto* d = att->add<eng::Decal>("SleevePatch");
        d->texture = flag(side);
        d->size = eng::Vec3(0.09f, 0.14f, 0.06f);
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
