/*
 * Renders a model once from the front and turns the result into a cut-out texture. bake takes the
 * quad size, picture size and camera place from frame_of, waits for the view to be drawn, then
 * reads the picture back and lets bleed_edges treat its rim. The quad stands on height 0, the same
 * line that the camera puts at the bottom of the picture.
 */
#include "game/world/impostor.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/render/environment.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/render/viewport.h"
#include "game/core/studio_env.h"

namespace game {

ImpostorFrame Impostor::frame_of(const std::vector<MeshPart>& parts, int px) {
    ImpostorFrame f;
    eng::Aabb box;
    for (const MeshPart& p : parts)
        if (p.mesh && p.mesh->aabb().valid) box.merge(p.mesh->aabb().transformed(p.xform));
    if (!box.valid) return f;
    const eng::Vec3 size = box.size();
    f.valid = true;
    f.w = 1.04f * std::max(size.x, size.z);
    // Measured from the model's ground, not from the bounds' bottom.
    f.h = 1.03f * std::max(box.max.y, 0.5f);
    f.px_w = std::max(px, 1);
    // Worked in double and clamped before the cast, so a very thin model cannot overflow the int.
    // A model 2 m wide and 4 m tall gives 2.08 by 4.12, and at 256 pixels wide a height of 507.
    const double tall = double(f.px_w) * double(f.h) / double(std::max(f.w, 0.01f));
    f.px_h = int(std::clamp(std::floor(tall), double(MIN_PX_H), double(MAX_PX_H)));
    f.centre_x = box.center().x;
    f.front_z = box.max.z;
    return f;
}

eng::MeshPtr Impostor::quad(float w, float h) {
    eng::MeshArrays a;
    a.positions = {{-w / 2, 0, 0}, {w / 2, 0, 0}, {w / 2, h, 0}, {-w / 2, h, 0}};
    a.normals.assign(4, eng::Vec3(0, 0, 1));
    // v runs downward: the bottom corners take v = 1, the picture's last row.
    a.uvs = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    // Counter-clockwise seen from +Z, the side the normal faces.
    a.indices = {0, 1, 2, 0, 2, 3};
    auto mesh = std::make_shared<eng::Mesh>();
    mesh->name = "impostor";
    mesh->add_surface(std::move(a));
    return mesh;
}

void Impostor::bleed_edges(eng::Image& img, int passes) {
    const int w = img.width, h = img.height;
    if (w <= 0 || h <= 0) return;
    std::vector<uint8_t> filled(size_t(w) * h);
    for (size_t i = 0; i < filled.size(); ++i) filled[i] = img.pixels[i * 4 + 3] > 8;
    for (int pass = 0; pass < passes; ++pass) {
        // Pixels filled in this pass become sources only in the next one, so colour spreads one
        // pixel per pass in all directions and not along the scan order.
        std::vector<uint8_t> next = filled;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                size_t i = size_t(y) * w + x;
                if (filled[i]) continue;
                int r = 0, g = 0, b = 0, n = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        int xx = x + dx, yy = y + dy;
                        if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
                        size_t j = size_t(yy) * w + xx;
                        if (!filled[j]) continue;
                        r += img.pixels[j * 4];
                        g += img.pixels[j * 4 + 1];
                        b += img.pixels[j * 4 + 2];
                        ++n;
                    }
                if (!n) continue;
                img.pixels[i * 4] = uint8_t(r / n);
                img.pixels[i * 4 + 1] = uint8_t(g / n);
                img.pixels[i * 4 + 2] = uint8_t(b / n);
                next[i] = 1;  // colour only: the alpha stays transparent
            }
        filled.swap(next);
    }
}

// The parts are taken by value because the coroutine still needs its arguments after it suspends.
// The host is a plain pointer and must outlive the wait.
eng::Task Impostor::bake(eng::Node* host, std::vector<MeshPart> parts, int px, std::shared_ptr<ImpostorShot> out) {
    const ImpostorFrame f = frame_of(parts, px);
    if (!out) co_return;
    if (!f.valid || !host) {
        eng::Log::warn("impostor: nothing to bake");
        co_return;
    }
    // The size is set before the wait and the texture only after it, so a caller looking in
    // between finds a size without a picture.
    out->w = f.w;
    out->h = f.h;
    auto* vp = host->add<eng::Viewport>("ImpostorBake", f.px_w, f.px_h, true);
    vp->update = eng::Viewport::Update::Once;
    vp->environment = studio_environment(eng::Color(1.0f), 1.0f);
    auto* cam = vp->add<eng::Camera>("Cam");
    cam->set_orthographic(f.h, 1.0f, 200.0f);
    // Centred at half the frame's height, the view spans 0 to f.h; parts below the model's ground
    // are cut off.
    cam->set_position(eng::Vec3(f.centre_x, f.h / 2, f.front_z + 60.0f));
    for (const MeshPart& p : parts) {
        if (!p.mesh) continue;
        auto* mi = vp->add<eng::MeshInstance>("Part", p.mesh);
        mi->set_transform(p.xform);
        mi->cast_shadow = eng::MeshInstance::Shadow::Off;
    }
    eng::Renderer* r = eng::Renderer::of(host);
    if (r) {
        r->set_global("g_wind", 0.0f);
        r->set_global("g_view_pos", eng::Vec3(0.0f));
    }
    co_await eng::frames(2);
    eng::Image img = vp->read_image();
    host->remove_child(vp);
    // Nothing drawn (no renderer): a clear picture, which has no edges to bleed.
    if (img.empty()) img = eng::Image(f.px_w, f.px_h);
    else bleed_edges(img);
    out->tex = eng::Texture::from_image(std::move(img), true);
    // Repeating would let filtering mix in colour from the opposite edge.
    out->tex->repeat = false;
}

}  // namespace game
