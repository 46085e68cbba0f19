/*
 * Keeps a queue of smoke points, oldest first, and turns it each frame into one strip of paired
 * corners for the shader. from_ground and feed add points stamped with the ribbon's own clock;
 * advance moves that clock, drops points past LIFE and rebuilds the strip. After stop the head is
 * no longer drawn, and once the last point has aged out the node frees itself.
 */
#include "game/combat/smoke_ribbon.h"

#include <algorithm>
#include <cmath>

namespace game {

using eng::Vec3;

SmokeRibbon::SmokeRibbon() : eng::MeshInstance("SmokeRibbon") {
    cast_shadow = Shadow::Off;
    mesh = std::make_shared<eng::Mesh>();
    mesh->name = "SmokeRibbon";
    material_override = eng::Material::shader(SHADER);
}

SmokeRibbon* SmokeRibbon::make(eng::Node* world) { return world ? world->add<SmokeRibbon>() : nullptr; }

SmokeRibbon* SmokeRibbon::warm(eng::Node* parent, const Vec3& at) {
    SmokeRibbon* r = make(parent);
    if (!r) return nullptr;
    r->from_ground(at, at + Vec3(0, 30, 0));
    r->stop();
    return r;
}

void SmokeRibbon::from_ground(const Vec3& ground, const Vec3& top) {
    // 30 m of column gives n = 3 and points at 0, 10 and 20 m with rise 0, 0.11 and 0.44, so the
    // foot stays down. The top is kept as the head, not as a point.
    const int n = std::max(1, int(std::ceil(glm::length(top - ground) / STEP)));
    for (int i = 0; i < n; ++i) {
        const float u = float(i) / float(n);
        _pts.push_back({ground + (top - ground) * u, _t, u * u});
    }
    _head = top;
    _has_head = true;
    _ground = ground.y;
}

void SmokeRibbon::feed(const Vec3& p) {
    _head = p;
    _has_head = true;
    if (_pts.empty() || glm::length(p - _pts.back().pos) > STEP) {
        _pts.push_back({p, _t, 1.0f});
        if (_pts.size() > MAX_PTS) _pts.pop_front();
    }
}

Vec3 SmokeRibbon::drawn(const Point& p, float age) const {
    Vec3 d = DRIFT * age;
    d.y *= p.rise;
    // Near the ground the wind hardly moves the smoke: 250 m up, at age 10 s with full rise, the
    // drift of (16, 9, 7) is halved to (8, 4.5, 3.5). Without from_ground there is no ground
    // height and the drift is full.
    if (_ground) d *= std::clamp((p.pos.y - *_ground) / DRIFT_H, 0.0f, 1.0f);
    return p.pos + d;
}

void SmokeRibbon::_ready() { set_process(true); }

void SmokeRibbon::_process(double delta) { advance(float(delta)); }

bool SmokeRibbon::advance(float delta) {
    if (is_queued_for_deletion()) return false;
    // The clock must not run back: births then stay in queue order, and dropping old points from
    // the front is enough.
    _t += std::max(delta, 0.0f);
    while (!_pts.empty() && _t - _pts.front().born > LIFE) _pts.pop_front();
    if (_pts.empty() && !_live) {
        set_process(false);
        queue_free();
        return false;
    }
    rebuild();
    return true;
}

void SmokeRibbon::rebuild() {
    struct Drawn {
        Vec3 p;
        float age;
    };
    std::vector<Drawn> d;
    d.reserve(_pts.size() + 1);
    for (const Point& p : _pts) {
        const float age = _t - p.born;
        d.push_back({drawn(p, age), age});
    }
    if (_live && _has_head) d.push_back({_head, 0.0f});
    eng::MeshArrays a;
    const size_t m = d.size();
    if (m >= 2) {
        a.positions.reserve(2 * m);
        a.normals.reserve(2 * m);
        a.colors.reserve(2 * m);
        a.uvs.reserve(2 * m);
        a.indices.reserve(6 * (m - 1));
        for (size_t i = 0; i < m; ++i) {
            Vec3 t = d[std::min(i + 1, m - 1)].p - d[i > 0 ? i - 1 : 0].p;
            t = glm::dot(t, t) > 1e-6f ? glm::normalize(t) : Vec3(0, 1, 0);
            const float k = std::clamp(d[i].age / LIFE, 0.0f, 1.0f);
            const float w = eng::lerpf(WIDTH0, WIDTH1, std::pow(k, 0.6f));
            // At 20 s the band is about 31 wide with alpha 0.25. A fresh point starts at a quarter
            // of its strength and fills in over 0.35 s.
            const float alpha = 0.75f * std::pow(1.0f - k, 1.6f) * std::clamp(d[i].age / 0.35f, 0.25f, 1.0f);
            for (float side : {-1.0f, 1.0f}) {
                // Both corners lie on the same point; the direction goes in the normal, the side
                // and width in the uv.
                a.positions.push_back(d[i].p);
                a.normals.push_back(t);
                a.colors.emplace_back(1.0f, 1.0f, 1.0f, alpha);
                a.uvs.emplace_back(side, w);
            }
            if (i + 1 < m) {
                const uint32_t j = uint32_t(2 * i);
                a.indices.insert(a.indices.end(), {j, j + 1, j + 2, j + 1, j + 3, j + 2});
            }
        }
    }
    set_visible(m >= 2);
    // One surface, refilled in place each frame.
    if (mesh->surface_count() == 0) {
        mesh->add_surface(std::move(a));
    } else {
        mesh->surface(0).arrays = std::move(a);
        mesh->surface_changed(0);
    }
    eng::Aabb box = mesh->aabb();
    if (box.valid) {
        // The box holds just the centre line, so it is widened to keep the spread band from being
        // culled.
        box.min -= Vec3(CULL_MARGIN);
        box.max += Vec3(CULL_MARGIN);
    }
    custom_aabb = box;
}

}  // namespace game
