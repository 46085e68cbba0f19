/*
 * Lays live dials over marker nodes in a vehicle's model and moves their values each frame.
 * attach() builds a square per marker triple, with a mesh and material from the tree's shared
 * cache, and appends a LiveGauge to list. update() then looks up each gauge's kind in the given
 * values, eases or copies them, and show() writes the result to the square's instance data. The
 * table of kinds decides scale and mode in both steps.
 */
#include "game/vehicles/gauges.h"

#include <algorithm>
#include <cmath>

#include "engine/core/node3d.h"
#include "engine/core/scene_tree.h"
#include "game/vehicles/gauge_face_cache.h"

namespace game {

const std::vector<GaugeSheet>& Gauges::KINDS() {
    // Built once and kept for the whole run, so the pointers that sheet() hands out into it stay
    // valid.
    static const std::vector<GaugeSheet> kinds = {
        {"plane_speed", "G_SPEED", "G_KMH", 0, 400, 25, 50, GaugeSheet::NEEDLE, "", false},
        {"plane_alt", "G_ALT", "G_M", 0, 3000, 250, 500, GaugeSheet::NEEDLE, "", false},
        {"plane_vs", "G_VS", "G_MS", -10, 10, 1, 5, GaugeSheet::NEEDLE, "", false},
        {"plane_rpm", "G_RPM", "G_PCT", 0, 100, 10, 20, GaugeSheet::TWO_NEEDLES, "G_LR", false},
        {"plane_horizon", "G_HORIZON", "", 0, 1, 0, 0, GaugeSheet::HORIZON, "", false},
        {"plane_heading", "G_HEADING", "", 0, 1, 0, 0, GaugeSheet::COMPASS, "", false},
        {"car_speed", "G_SPEED", "G_KMH", 0, 140, 10, 20, GaugeSheet::NEEDLE, "", false},
        {"car_rpm", "G_RPM_CAR", "G_X1000", 0, 5, 0.5f, 1, GaugeSheet::NEEDLE, "", false},
        {"car_fuel", "G_FUEL", "", 0, 1, 0.25f, 0.5f, GaugeSheet::NEEDLE, "", true},
        {"car_temp", "G_TEMP", "\xC2\xB0" "C", 40, 120, 10, 40, GaugeSheet::NEEDLE, "", false},
        {"car_oil", "G_OIL", "", 0, 5, 1, 5, GaugeSheet::NEEDLE, "", false},
    };
    return kinds;
}

const GaugeSheet* Gauges::sheet(const std::string& kind) {
    for (const GaugeSheet& s : KINDS())
        if (s.kind == kind) return &s;
    // Null for an unknown kind; the callers test for it and leave that dial alone.
    return nullptr;
}

eng::TexturePtr Gauges::face(const std::string& kind, eng::Node* host) {
    const GaugeSheet* s = sheet(kind);
    if (!s) return nullptr;
    eng::SceneTree* tree = host ? host->tree() : nullptr;
    if (!tree) {
        GaugeFaceCache loose;  // not in a tree: drawn, not kept
        return loose.face(*s, nullptr);
    }
    return GaugeFaceCache::of(*tree).face(*s, tree);
}

// The dial shader reads its needles (or pitch and roll, or the heading) from the dial's
// instance data: x the first value, y the second.
void Gauges::show(LiveGauge& g, float first, float second) {
    // A dial whose node is gone is passed over; its LiveGauge stays in the list.
    if (auto* mi = g.node.get()) mi->instance_custom = eng::Vec4(first, second, 0.0f, 0.0f);
}

// Dials are appended to list, so a second call adds to those already laid. A null model lays none.
int Gauges::attach(eng::Node* model, const std::vector<std::pair<std::string, std::string>>& names) {
    if (!model) return 0;
    int laid = 0;
    for (const auto& [base, kind] : names) {
        const GaugeSheet* s = sheet(kind);
        if (!s) continue;
        // The base name may be present once or twice in a model: base "X" is tried as "X" and then
        // as "X_2", each on its own.
        for (const char* suffix : {"", "_2"}) {
            const std::string name = base + suffix;
            auto* centre = dynamic_cast<eng::Node3D*>(model->find_child(name));
            eng::Node* parent = centre ? centre->parent() : nullptr;
            if (!parent) continue;
            auto* n = dynamic_cast<eng::Node3D*>(parent->find_child(name + "_N", false));
            auto* u = dynamic_cast<eng::Node3D*>(parent->find_child(name + "_U", false));
            if (!n || !u) continue;
            const eng::Vec3 c = centre->position();
            const eng::Vec3 to_n = n->position() - c, to_u = u->position() - c;
            const float r = glm::length(to_u);
            // Markers lying on the centre give no direction, and normalising them would divide by
            // zero.
            if (glm::length(to_n) < 1e-6f || r < 1e-6f) continue;
            const eng::Vec3 z = glm::normalize(to_n);
            // Removes the part of the up marker's offset that lies along the normal, so the
            // square's axes are perpendicular even when the markers are slightly off. If nothing
            // is left, up and normal are parallel and the dial is skipped.
            const eng::Vec3 up = to_u - z * glm::dot(to_u, z);
            if (glm::length(up) < 1e-6f) continue;
            const eng::Vec3 y = glm::normalize(up);
            // Up cross normal gives the right-hand axis, so x, y and z form a rotation without
            // mirroring.
            const eng::Vec3 x = glm::cross(y, z);
            eng::SceneTree* tree = parent->tree();
            // Serves just this pass when there is no tree; the mesh instance and the LiveGauge
            // hold on to the material after it goes.
            GaugeFaceCache loose;  // not in a tree: made, not kept
            GaugeFaceCache& cache = tree ? GaugeFaceCache::of(*tree) : loose;
            eng::MaterialPtr mat = cache.material(*s, tree);
            // The up marker sits at the dial's rim, so its distance from the centre is half the
            // square's edge.
            auto* mi = parent->add<eng::MeshInstance>("Live" + name, cache.quad(2.0f * r));
            mi->material_override = mat;
            mi->cast_shadow = eng::MeshInstance::Shadow::Off;
            mi->set_transform(eng::Transform(eng::Mat3(x, y, z), c));
            LiveGauge g;
            g.kind = kind;
            g.mat = mat;
            const bool dial = s->mode == GaugeSheet::NEEDLE || s->mode == GaugeSheet::TWO_NEEDLES;
            // A needle starts at the low end of its scale, which is -10 for plane_vs; horizon and
            // compass start at zero.
            g.v = dial ? s->min : 0.0f;
            g.v2 = 0.0f;
            g.node = mi;
            if (dial) show(g, s->angle(g.v), s->angle(g.v2));
            list.push_back(std::move(g));
            ++laid;
        }
    }
    return laid;
}

void Gauges::update(const GaugeValues& values, float delta) {
    // The share of the remaining distance covered this frame: at 1/60 s it is 0.1, and from 1/6 s
    // on it is capped at 1, so a long frame lands on the value without overshooting. A non-finite
    // delta moves nothing.
    const float k = std::clamp(6.0f * (std::isfinite(delta) ? delta : 0.0f), 0.0f, 1.0f);
    // A NaN or infinite reading keeps the old value; once mixed into the eased value it would stay
    // there for good.
    auto fin = [](float v, float keep) { return std::isfinite(v) ? v : keep; };
    for (LiveGauge& g : list) {
        auto it = values.find(g.kind);
        const GaugeSheet* s = sheet(g.kind);
        if (it == values.end() || !s || !g.mat) continue;
        const GaugeValue& val = it->second;
        switch (s->mode) {
        case GaugeSheet::NEEDLE:
            // Easing works on the value in its own unit; angle() clamps later, so v may lie beyond
            // the scale while the needle waits at its stop.
            g.v += (fin(val.a, g.v) - g.v) * k;
            show(g, s->angle(g.v), s->angle(g.v2));
            break;
        case GaugeSheet::TWO_NEEDLES:
            // A single number drives both needles.
            g.v += (fin(val.a, g.v) - g.v) * k;
            g.v2 += (fin(val.pair ? val.b : val.a, g.v2) - g.v2) * k;
            show(g, s->angle(g.v), s->angle(g.v2));
            break;
        case GaugeSheet::HORIZON:
            // Horizon and compass take the reading at once and pass it on raw, without easing or
            // the scale's angle().
            g.v = fin(val.a, g.v);
            // A single number means no second reading, so the second value goes back to zero.
            g.v2 = val.pair ? fin(val.b, g.v2) : 0.0f;
            show(g, g.v, g.v2);
            break;
        case GaugeSheet::COMPASS:
            g.v = fin(val.a, g.v);
            show(g, g.v, 0.0f);
            break;
        }
    }
}

}  // namespace game
