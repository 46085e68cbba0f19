/*
 * Draws the held weapon's overlays in three independent parts: the scope or binocular view with
 * its scale, zoom and range, the lock box of a guided launcher, and the progress bars. `draw`
 * reads the state of the arms and the camera and changes neither. The scope is a black mesh with a
 * clear opening, laid down first so that reticle and text stay on top. Mask and target rectangle
 * are worked out in canvas coordinates, and the canvas origin is added when drawing.
 */
#include "game/ui/arms_sight.h"

#include <algorithm>
#include <cmath>

#include "engine/core/strfmt.h"
#include "engine/io/translation.h"
#include "engine/physics/collision_object.h"
#include "engine/render/render_nodes.h"
#include "engine/ui/ui.h"
#include "engine/ui/ui_draw.h"
#include "game/core/world.h"
#include "game/items/gear.h"
#include "game/player/arms.h"
#include "game/player/player.h"
#include "game/ui/vitals_ui.h"

namespace game {

namespace {

ImU32 col(float r, float g, float b, float a) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(r, g, b, std::clamp(a, 0.0f, 1.0f)));
}

float smooth(float e0, float e1, float x) {
    // The two edges must differ, or this divides by zero. The result eases from 0 to 1 and is 0.5
    // halfway.
    float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Text centred in a box [x, x + box] whose top is at y.
void centred(ImDrawList* dl, eng::Ui& ui, const std::string& s, float size, float x, float box, float y, ImU32 c) {
    ImFont* f = ui.font(eng::UiFont::Bold, size);
    ImVec2 sz = eng::ui_draw::text_size(f, size, s);
    dl->AddText(f, size, ImVec2(x + (box - sz.x) * 0.5f, y), c, s.c_str());
}

}  // namespace

ArmsSight::Mask ArmsSight::mask_for(bool binoculars, float w, float h) {
    Mask m;
    m.on = true;
    float r = 0.46f * std::min(w, h);
    eng::Vec2 c(w * 0.5f, h * 0.5f);
    if (binoculars) {
        // On a 1080-pixel-high wide screen r is 496.8, so each lens has a radius of about 387.5
        // and sits 208.7 from the centre. The lenses overlap, and the midpoint lies inside both,
        // which `draw_mask` relies on.
        m.r = 0.78f * r;
        m.c1 = c - eng::Vec2(0.42f * r, 0.0f);
        m.c2 = c + eng::Vec2(0.42f * r, 0.0f);
    } else {
        m.r = r;
        m.c1 = m.c2 = c;
    }
    return m;
}

float ArmsSight::mask_alpha(const Mask& m, const eng::Vec2& p) {
    // The nearer centre decides, so a point inside either circle is clear. Alpha is 0 three pixels
    // inside the rim, 0.5 on it and 1 three pixels outside.
    float d = std::min(glm::length(p - m.c1), glm::length(p - m.c2));
    return smooth(-3.0f, 3.0f, d - m.r);
}

std::string ArmsSight::zoom_text(float zoom) { return eng::strfmt("×%d", {int64_t(std::lround(zoom))}); }

void ArmsSight::draw_mask(ImDrawList* dl, const Mask& m, ImVec2 o, float w, float h) {
    // A fan about the midpoint of the circles: along each ray the edge of their union, a soft
    // band of 6 pixels across it and black out past the canvas's corners.
    const eng::Vec2 mid = (m.c1 + m.c2) * 0.5f;
    // Longer than the canvas diagonal, so the outer ring lies off screen in every direction and no
    // corner stays uncovered.
    const float far = std::sqrt(w * w + h * h) + glm::length(m.c1 - m.c2) + m.r;
    const int N = 256;
    const float band[] = {-3.0f, -1.5f, 0.0f, 1.5f, 3.0f};
    const int RINGS = 5;
    auto edge = [&](const eng::Vec2& dir) {
        float best = 0.0f;
        for (const eng::Vec2& c : {m.c1, m.c2}) {
            // The ray from mid leaves this circle at t: |mid + t dir - c| = r.
            eng::Vec2 q = mid - c;
            float b = glm::dot(q, dir);
            float disc = b * b - (glm::dot(q, q) - m.r * m.r);
            // The larger root is where the ray leaves the circle, and the larger of both exits is
            // the edge of the union. For binoculars of unit r, looking right, the right lens gives
            // 0.42 + 0.78 = 1.2.
            if (disc >= 0.0f) best = std::max(best, -b + std::sqrt(disc));
        }
        return best;
    };
    const int per = RINGS + 1;  // the band's rings and the far one
    // The reservation must match exactly what the loops write: 256 rays of 6 vertices make 1536,
    // and 256 times 5 quads of 6 indices make 7680.
    dl->PrimReserve(N * (per - 1) * 6, N * per);
    ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    // Read after the reservation, which may restart vertex numbering, and before the first vertex
    // is written, since each write advances this counter.
    ImDrawIdx base = ImDrawIdx(dl->_VtxCurrentIdx);
    for (int i = 0; i < N; ++i) {
        float a = eng::TAU * float(i) / float(N);
        eng::Vec2 dir(std::cos(a), std::sin(a));
        float e = edge(dir);
        for (int k = 0; k < per; ++k) {
            // Nothing is drawn inside the innermost ring, which is what keeps the opening clear.
            // The last vertex of each ray is the far one, fully black.
            float t = k < RINGS ? std::max(0.0f, e + band[k]) : far;
            float alpha = k < RINGS ? smooth(-3.0f, 3.0f, band[k]) : 1.0f;
            eng::Vec2 p = mid + dir * t;
            dl->PrimWriteVtx(ImVec2(o.x + p.x, o.y + p.y), uv, col(0, 0, 0, alpha));
        }
    }
    for (int i = 0; i < N; ++i) {
        // The last ray joins back to the first, closing the fan without a gap.
        int j = (i + 1) % N;
        for (int k = 0; k + 1 < per; ++k) {
            ImDrawIdx a0 = ImDrawIdx(base + i * per + k), a1 = ImDrawIdx(base + i * per + k + 1);
            ImDrawIdx b0 = ImDrawIdx(base + j * per + k), b1 = ImDrawIdx(base + j * per + k + 1);
            dl->PrimWriteIdx(a0);
            dl->PrimWriteIdx(a1);
            dl->PrimWriteIdx(b1);
            dl->PrimWriteIdx(a0);
            dl->PrimWriteIdx(b1);
            dl->PrimWriteIdx(b0);
        }
    }
}

std::pair<eng::Vec2, eng::Vec2> ArmsSight::screen_rect(const eng::Camera& cam, eng::Node3D* target,
                                                       const eng::Vec2& view) {
    // Encloses the projected corners of the target's box shapes in a screen rectangle, so a turned
    // vehicle is framed by its real outline. Shapes of other kinds are ignored.
    std::vector<eng::Vec3> pts;
    if (auto* obj = dynamic_cast<eng::CollisionObject*>(target))
        for (int i : obj->shape_indices()) {
            const eng::Shape* s = obj->shape(i);
            if (!s || s->kind != eng::Shape::Kind::Box) continue;
            eng::Transform t = obj->global_transform() * obj->shape_transform(i);
            eng::Vec3 half = eng::Vec3(s->params) * 0.5f;
            // The three bits of c choose the signs: c = 5 gives +x, -y, +z, so 0 to 7 visits each
            // corner once.
            for (int c = 0; c < 8; ++c)
                pts.push_back(t.xform(eng::Vec3(c & 1 ? half.x : -half.x, c & 2 ? half.y : -half.y, c & 4 ? half.z : -half.z)));
        }
    // With no box to measure, two opposite corners of a 4 by 3 by 4 volume standing on the
    // target's origin are used instead.
    if (pts.empty()) {
        eng::Vec3 o = target->global_position();
        pts = {o + eng::Vec3(-2, 0, -2), o + eng::Vec3(2, 3, 2)};
    }
    eng::Vec2 lo(1e30f), hi(-1e30f);
    bool any = false;
    for (const eng::Vec3& p : pts) {
        eng::Vec3 s = cam.project(p, view);
        // A corner with negative depth has no usable screen position and would stretch the
        // rectangle. If all are dropped, an empty rectangle at zero is returned.
        if (s.z < 0.0f) continue;
        lo = glm::min(lo, eng::Vec2(s));
        hi = glm::max(hi, eng::Vec2(s));
        any = true;
    }
    if (!any) return {eng::Vec2(0.0f), eng::Vec2(0.0f)};
    return {lo, hi};
}

void ArmsSight::draw(ImDrawList* dl, eng::Ui& ui, const Arms& arms, ImVec2 o, float w, float h) {
    const float cx = o.x + w * 0.5f, cy = o.y + h * 0.5f;
    World* world = World::of(&arms);
    eng::Camera* cam = world ? world->camera.get() : nullptr;
    const Player* player = arms.player.get();

    if (arms.scoped()) {
        const float r = 0.46f * std::min(w, h);
        Mask m = mask_for(arms.binoculars, w, h);
        draw_mask(dl, m, o, w, h);
        const ImU32 ink = col(0, 0, 0, 0.75f);
        if (arms.binoculars) {
            // The 21 ticks span 0.6 r to each side, and every fifth, the middle one included, is
            // twice as long.
            for (int i = -10; i <= 10; ++i) {
                float x = cx + 0.06f * r * float(i);
                float len = i % 5 == 0 ? 10.0f : 5.0f;
                dl->AddLine(ImVec2(x, cy - len), ImVec2(x, cy + len), ink, 1.5f);
            }
            dl->AddLine(ImVec2(cx - 0.62f * r, cy), ImVec2(cx + 0.62f * r, cy), col(0, 0, 0, 0.6f), 1.0f);
        } else {
            const float gap = 0.06f * r;
            const ImU32 black = col(0, 0, 0, 1.0f);
            dl->AddLine(ImVec2(cx - r, cy), ImVec2(cx - gap, cy), black, 1.5f);
            dl->AddLine(ImVec2(cx + gap, cy), ImVec2(cx + r, cy), black, 1.5f);
            dl->AddLine(ImVec2(cx, cy + gap), ImVec2(cx, cy + r), black, 1.5f);
            dl->AddLine(ImVec2(cx, cy - r), ImVec2(cx, cy - gap), black, 1.0f);
            for (int i = 1; i <= 5; ++i) {
                // The marks are 0.096 r apart, so the fifth lies 0.48 r below the centre, well
                // within the lower hair.
                float y = cy + gap * 1.6f * float(i);
                dl->AddLine(ImVec2(cx - 8.0f, y), ImVec2(cx + 8.0f, y), black, 1.0f);
            }
        }
        centred(dl, ui, zoom_text(arms.view_zoom()), 18.0f, cx - 60.0f, 120.0f, cy + 0.9f * r,
                col(0.9f, 0.9f, 0.85f, 0.85f));
        std::vector<uint64_t> ignore;
        // The player's own body is left out, or the range could be measured to him. A negative
        // distance means nothing was found.
        if (player) ignore.push_back(player->instance_id());
        float d = VitalsUI::range_to(cam, ignore);
        std::string range = d < 0.0f ? eng::tr("RANGE_NONE") : eng::trf("RANGE_M", {int64_t(std::lround(d))});
        float top = cy - (arms.binoculars ? 0.78f : 1.0f) * r;
        // Kept on the screen when the circle reaches its top edge.
        centred(dl, ui, range, 22.0f, cx - 150.0f, 300.0f, std::max(o.y + 4.0f, top - 16.0f - 22.0f),
                col(1, 1, 1, 0.95f));
    }

    // The lock box around the target of a guided launcher.
    eng::Node3D* target = arms.lock_target.get();
    if (cam && target && arms.aiming && Gear::kind(arms.held_id()) == "guided") {
        eng::Vec2 view(w, h);
        // The target's origin is tested before the rectangle is built, so no box appears for a
        // target behind the view.
        if (cam->project(target->global_position(), view).z >= 0.0f) {
            auto [lo, hi] = screen_rect(*cam, target, view);
            float k = arms.lock_progress();
            ImU32 c = k < 1.0f ? col(1.0f, 0.85f, 0.2f, 1.0f) : col(1.0f, 0.3f, 0.2f, 1.0f);
            // The box closes in as the lock builds: a margin of 60 pixels at 0, 33 at one half and
            // 6 when complete, where colour and label change too.
            float grow = 60.0f - 54.0f * k;
            ImVec2 a(o.x + lo.x - grow, o.y + lo.y - grow), b(o.x + hi.x + grow, o.y + hi.y + grow);
            const float L = 18.0f, W = 2.5f;
            dl->AddLine(a, ImVec2(a.x + L, a.y), c, W);
            dl->AddLine(a, ImVec2(a.x, a.y + L), c, W);
            dl->AddLine(ImVec2(b.x, a.y), ImVec2(b.x - L, a.y), c, W);
            dl->AddLine(ImVec2(b.x, a.y), ImVec2(b.x, a.y + L), c, W);
            dl->AddLine(ImVec2(a.x, b.y), ImVec2(a.x + L, b.y), c, W);
            dl->AddLine(ImVec2(a.x, b.y), ImVec2(a.x, b.y - L), c, W);
            dl->AddLine(b, ImVec2(b.x - L, b.y), c, W);
            dl->AddLine(b, ImVec2(b.x, b.y - L), c, W);
            centred(dl, ui, eng::tr(k >= 1.0f ? "LOCKED" : "LOCKING"), 22.0f, (a.x + b.x) * 0.5f - 200.0f, 400.0f,
                    b.y + 30.0f, c);
        }
    }

    // The reload and use bars.
    for (float p : {arms.reload_progress(), arms.use_progress()}) {
        // Negative progress means that action is not running, so its bar is skipped.
        if (p < 0.0f) continue;
        // The loop carries only the number, so the label is found by comparing it with the reload
        // progress, and a reload must also be under way.
        bool reloading = p == arms.reload_progress() && arms.reload_t >= 0.0f;
        ImVec2 tl(cx - 110.0f, cy + 60.0f);
        dl->AddRectFilled(tl, ImVec2(tl.x + 220.0f, tl.y + 8.0f), col(0, 0, 0, 0.5f));
        // The fill grows from the left in proportion: progress 0.25 covers 55 of the 220 pixels.
        dl->AddRectFilled(tl, ImVec2(tl.x + 220.0f * p, tl.y + 8.0f), col(0.95f, 0.85f, 0.55f, 1.0f));
        std::string label = eng::tr(reloading ? "RELOADING" : "USING");
        ImFont* f = ui.font(eng::UiFont::Bold, 14.0f);
        ImVec2 sz = eng::ui_draw::text_size(f, 14.0f, label);
        dl->AddText(f, 14.0f, ImVec2(cx - sz.x * 0.5f, tl.y - 6.0f - sz.y), col(1, 0.95f, 0.85f, 1.0f), label.c_str());
    }
}

}  // namespace game
