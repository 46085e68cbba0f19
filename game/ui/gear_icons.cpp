/*
 * Takes pictures of gear models through a queue that is worked off one id at a time. The node's
 * process drives step(), which either starts a view for the next id or, on the second step after
 * that, reads the view back, stores the texture in the tree's shared cache and drops the view. The
 * id being worked on is in _current and no longer in the queue, so both have to be checked to know
 * whether an icon is on its way.
 */
#include "game/ui/gear_icons.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "engine/core/log.h"
#include "engine/core/node3d.h"
#include "engine/core/scene_tree.h"
#include "engine/render/environment.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/render/viewport.h"
#include "game/core/studio_env.h"
#include "game/items/gear.h"

namespace game {

void GearIcons::light_studio(eng::Viewport* vp, const eng::Color& ambient, float ambient_energy,
                             const eng::Vec3& sun_rotation, float sun_energy) {
    vp->environment = studio_environment(ambient, ambient_energy);
    auto* sun = vp->add<eng::DirectionalLight>("Sun");
    sun->set_rotation(sun_rotation);
    sun->energy = sun_energy;
    sun->shadow.enabled = false;
}

GearIcons::Cache& GearIcons::Cache::of(eng::SceneTree& tree) {
    if (auto* c = tree.service<Cache>()) return *c;
    return *tree.set_service(std::make_unique<Cache>());
}

GearIcons::GearIcons() : eng::Node("GearIcons") {}
GearIcons::~GearIcons() = default;

void GearIcons::_enter_tree() { set_process(true); }

void GearIcons::_process(double) { step(); }

GearIcons::Cache* GearIcons::cache() const { return tree() ? &Cache::of(*tree()) : nullptr; }

void GearIcons::want(const std::string& id) {
    Cache* c = cache();
    // A failed picture is cached as null and still counts here, so it is not queued a second time.
    if (!c || c->tex.count(id) || id == _current) return;
    if (std::find(_queue.begin(), _queue.end(), id) != _queue.end()) return;
    _queue.push_back(id);
}

eng::TexturePtr GearIcons::icon(const std::string& id) const {
    Cache* c = cache();
    if (!c) return nullptr;
    auto it = c->tex.find(id);
    return it == c->tex.end() ? nullptr : it->second;
}

bool GearIcons::pending(const std::string& id) const {
    const eng::Renderer* r = eng::Renderer::of(this);
    if (!r || r->headless()) return false;
    return id == _current || std::find(_queue.begin(), _queue.end(), id) != _queue.end();
}

float GearIcons::view_height(eng::Vec2 box, eng::Vec2 cells) {
    float ratio = cells.x > 0.0f ? cells.y / cells.x : 1.0f;
    // The second term turns the needed width into a height. A box 2 by 0.5 in a picture of 4 by 2
    // cells has ratio 0.5, so the height is max(0.575, 1.15) = 1.15 and the view is 2.3 wide.
    return std::max(1.15f * box.y, 1.15f * box.x * ratio);
}

void GearIcons::step() {
    eng::Renderer* r = eng::Renderer::of(this);
    // Headless there is no picture to take: entries show their titles.
    if (!r || r->headless()) return;
    if (!_current.empty()) {
        ++_frame;
        // start() leaves _frame at 0, so the first step after it only waits and the second reads
        // the image.
        if (_frame < 2) return;
        eng::Viewport* vp = _view.get();
        eng::Image img = vp ? vp->read_image() : eng::Image();
        if (Cache* c = cache()) {
            if (img.empty()) {
                eng::Log::warn("INVENTORY: no picture for the icon of " + _current);
                c->tex[_current] = nullptr;  // asked once: the title stands in for good
            } else {
                // A copy of the picture: the view itself goes now.
                auto tex = eng::Texture::from_image(std::move(img), false);
                tex->repeat = false;
                c->tex[_current] = tex;
            }
        }
        if (vp) vp->queue_free();
        _view.reset();
        _current.clear();
        return;
    }
    while (!_queue.empty()) {
        std::string id = _queue.front();
        _queue.pop_front();
        Cache* c = cache();
        // The cache belongs to the tree and not to this node, so the id may have been filled in
        // since it was queued.
        if (c && c->tex.count(id)) continue;
        start(id);
        return;
    }
}

void GearIcons::start(const std::string& id) {
    Cells cells = Gear::size(id);
    cells = Cells(std::max(cells.x, 1), std::max(cells.y, 1));
    auto* vp = add<eng::Viewport>("GearIcon", cells.x * PX_PER_CELL, cells.y * PX_PER_CELL, true);
    vp->update = eng::Viewport::Update::Always;
    light_studio(vp, eng::Color(0.75f, 0.72f, 0.66f, 1.0f), 0.9f, eng::Vec3(-0.9f, 0.6f, 0.0f), 1.4f);
    auto* holder = vp->add<eng::Node3D>("Holder");
    std::unique_ptr<eng::Node3D> model = Gear::make_visual(id);
    eng::Aabb box;
    if (model) {
        std::string kind = Gear::kind(id);
        bool side_view = Gear::is_weapon(id) && kind != "grenade";
        // The rotation is set before the box is measured below, so the camera is fitted to the
        // model as it will be seen.
        model->set_rotation(side_view ? eng::Vec3(0.0f, -float(M_PI) / 2.0f, 0.0f) : eng::Vec3(0.35f, -0.6f, 0.0f));
        eng::Node3D* m = holder->add_child(std::move(model));
        std::function<void(eng::Node*)> walk = [&](eng::Node* n) {
            if (auto* mi = dynamic_cast<eng::MeshInstance*>(n)) {
                mi->cast_shadow = eng::MeshInstance::Shadow::Off;
                eng::Aabb a = mi->world_aabb();
                if (a.valid) box.merge(a);
            }
            for (auto& c : n->children()) walk(c.get());
        };
        walk(m);
    }
    // With no model, or none with a valid mesh box, a unit cube around the origin keeps the
    // camera's size above zero.
    if (!box.valid) {
        box.expand(eng::Vec3(-0.5f));
        box.expand(eng::Vec3(0.5f));
    }
    eng::Vec3 size = box.max - box.min, centre = box.center();
    auto* cam = vp->add<eng::Camera>("Cam");
    cam->set_orthographic(view_height(eng::Vec2(size.x, size.y), eng::Vec2(float(cells.x), float(cells.y))), 0.1f,
                          100.0f);
    // The view is orthographic, so this distance does not change the size; it only has to keep the
    // model between the near and far planes of 0.1 and 100.
    cam->set_position(centre + eng::Vec3(0.0f, 0.0f, 10.0f));
    vp->set_camera(cam);
    _view = vp;
    _current = id;
    _frame = 0;
}

}  // namespace game
