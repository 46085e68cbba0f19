/*
 * Runs a top-down camera view opened at a command post. Opening creates the camera, filter and
 * sound nodes and takes over the pointer, the modal entry and the vegetation focus; closing drops
 * the nodes, the modal entry and the focus. In between, the input handler sets the wanted height,
 * pans, fires and switches order mode, while the per-frame step eases the camera toward that
 * height and ages the strike marks. Drawing reads the same state and projects it through the
 * view's own camera. Message and strike times are measured on a clock that the step advances even
 * while the view is closed.
 */
#include "game/ui/satellite_view.h"

#include <algorithm>
#include <cmath>

#include <SDL_mouse.h>
#include <SDL_scancode.h>
#include <imgui.h>

#include "engine/audio/audio_player.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/strfmt.h"
#include "engine/input/input_event.h"
#include "engine/input/input_map.h"
#include "engine/io/translation.h"
#include "engine/physics/physics_world.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "engine/render/resources.h"
#include "engine/ui/ui.h"
#include "game/bots/bot_orders.h"
#include "game/bots/bots.h"
#include "game/bots/trooper.h"
#include "game/combat/artillery_rocket.h"
#include "game/combat/damage.h"
#include "game/combat/sides.h"
#include "game/core/input_actions.h"
#include "game/core/world.h"
#include "game/net/net_world.h"
#include "game/player/player.h"
#include "game/player/vitals.h"
#include "game/ui/hud.h"
#include "game/ui/map_marks.h"
#include "game/ui/squad_panel.h"
#include "game/ui/ui_look.h"
#include "game/world/vegetation.h"

namespace game {

namespace {

constexpr float PI = 3.14159265358979f;
const eng::Color RED{0.95f, 0.12f, 0.08f, 1.0f};
const eng::Color DARK{0.03f, 0.035f, 0.04f, 0.8f};
const eng::Color MATE{0.55f, 0.8f, 1.0f, 1.0f};
const eng::Color YOU{1.0f, 0.95f, 0.6f, 1.0f};

// Used for blend factors and fades: 6.0 * delta with a delta of 0.25 s gives 1.5, and the cap at 1
// makes the easing land on its target instead of overshooting.
float clamp01(double v) { return float(std::clamp(v, 0.0, 1.0)); }

}  // namespace

SatelliteView::SatelliteView() : eng::Node("SatelliteView") {}
SatelliteView::~SatelliteView() = default;

void SatelliteView::build(World& w) {
    auto* v = w.scene().add<SatelliteView>();
    w.get<PostViews>().view = RoleRef<PostView>(v);
}

void SatelliteView::_enter_tree() {
    set_process(true);
    if (auto* u = eng::Ui::of(tree())) _layer = u->add_layer(LAYER, [this] { draw(); }, this);
    if (auto* in = eng::InputMap::of(tree()))
        _handler = in->add_handler(this, [this](const eng::InputEvent& e) { return on_input(e); });
}

void SatelliteView::_exit_tree() {
    // Closes before the layer and handler go, so the modal entry and the vegetation override taken
    // in open_at do not outlive the view's time in the tree.
    if (_open) close();
    if (auto* u = eng::Ui::of(tree()); u && _layer) u->remove_layer(_layer);
    if (auto* in = eng::InputMap::of(tree()); in && _handler) in->remove_handler(_handler);
    // Zero means "not registered", which the two checks above test, so the same ids are not
    // removed twice.
    _layer = _handler = 0;
}

// Height of the first mask 1 hit on a vertical ray from y = 3000 down to y = -50. Without a tree,
// a physics world or a hit the ground counts as 0.
float SatelliteView::ground_at(float x, float z) const {
    const eng::PhysicsWorld* phys = tree() ? eng::PhysicsWorld::of(tree()) : nullptr;
    if (!phys) return 0.0f;
    eng::RayHit hit = phys->ray_cast(eng::RayQuery(eng::Vec3(x, 3000.0f, z), eng::Vec3(x, -50.0f, z), 1));
    return hit ? hit.point.y : 0.0f;
}

// Changes only the wanted height; step moves the camera there. A NaN would pass straight through
// std::clamp and stick, so non-finite input keeps the old height. An input of 5 becomes 20.
void SatelliteView::set_h(float h) {
    if (std::isfinite(h)) _h = std::clamp(h, MIN_H, MAX_H);
}

// Without a camera the answer is a point above the world origin, not above the post.
eng::Vec3 SatelliteView::camera_position() const {
    eng::Camera* c = _camera.get();
    return c ? c->global_position() : eng::Vec3(0.0f, _ground + _h, 0.0f);
}

eng::Vec2 SatelliteView::window_size() const {
    auto* u = eng::Ui::of(tree());
    return u ? u->display_size() : eng::Vec2(1280.0f, 720.0f);
}

// The visible strip of ground is 2 * h * tan(FOV / 2) high. At h = 600 that is about 560 m, so a
// window 720 pixels high gives about 0.78 m per pixel. The lower bound of 1 keeps a window of zero
// height from dividing by zero.
float SatelliteView::metres_per_pixel() const {
    return 2.0f * _h * std::tan(FOV * 0.5f * PI / 180.0f) / std::max(window_size().y, 1.0f);
}

// Returns false and changes nothing when the view is already open or there is no world.
bool SatelliteView::open_at(CommandPost& post) {
    if (_open) return false;
    World* w = World::of(this);
    if (!w) return false;
    _open = true;
    _post = &post;
    // on_input compares against this frame, so a close press arriving together with the opening
    // does not shut the view at once.
    _opened_frame = tree()->frame_count();
    _h = START_H;
    _orders = false;
    _strikes.clear();
    _message.clear();
    auto* r = eng::Renderer::of(this);
    // Has to be read before the new camera becomes current, or close would have nothing to return
    // to. With no current camera the world's own one is remembered.
    eng::Camera* before = r ? r->world().current_camera : nullptr;
    _previous = before ? before : w->camera.get();
    const eng::Vec3 at = post.global_position();
    _ground = ground_at(at.x, at.z);
    // The camera goes into the scene, while the filter and the sound become children of this node;
    // close frees all three itself.
    auto* cam = w->scene().add<eng::Camera>("SatelliteCamera");
    cam->set_perspective(FOV, 1.0f, 16000.0f);
    // Straight down: screen right is +x, screen up is -z (as on the map).
    eng::Transform t;
    // The vectors are the camera's right, up and back axes. It looks against the back axis, which
    // here is straight down.
    t.basis = eng::Mat3(eng::Vec3(1, 0, 0), eng::Vec3(0, 0, -1), eng::Vec3(0, 1, 0));
    // Starts at the full start height, so the view does not glide up from the post.
    t.origin = eng::Vec3(at.x, _ground + _h, at.z);
    cam->set_global_transform(t);
    cam->make_current();
    _camera = cam;
    auto* filter = add<eng::ScreenOverlay>("SatelliteFilter");
    filter->material = eng::Material::shader("satellite");
    filter->layer = LAYER;
    _filter = filter;
    auto* snd = add<eng::AudioPlayer>("SatelliteSound");
    snd->load(ArtilleryRocket::LAUNCH_SND);
    snd->set_volume_db(-3.0f);
    _sound = snd;
    if (auto* a = InputActions::of(this)) a->modal.open(this);
    // A captured pointer delivers relative motion, which on_input turns into panning; interface
    // mouse input stays off until order mode needs it.
    if (auto* in = eng::InputMap::of(tree())) in->set_mouse_mode(eng::InputMap::MouseMode::Captured);
    if (auto* u = eng::Ui::of(tree())) u->set_mouse_enabled(false);
    // The trees stream round the player, not round a camera 600 m up.
    if (Vegetation* veg = w->vegetation.get()) {
        // The function is stored in the vegetation, so it holds the view through a NodeRef and
        // returns nullopt once the view is gone or there is no player.
        eng::NodeRef<SatelliteView> me(this);
        World* world = w;
        veg->focus_override = [me, world]() -> std::optional<eng::Vec3> {
            Player* p = world->player.get();
            if (!me.valid() || !p) return std::nullopt;
            return p->global_position();
        };
    }
    return true;
}

// Repeated calls do nothing, so step, on_input and _exit_tree can each call it without checking
// first.
void SatelliteView::close() {
    if (!_open) return;
    _open = false;
    _orders = false;
    // Dropping the panel makes the next opening build a new one when order mode is first entered.
    if (_panel) _panel.reset();
    if (auto* a = InputActions::of(this)) a->modal.close(this);
    World* w = World::of(this);
    if (w)
        if (Vegetation* veg = w->vegetation.get()) veg->focus_override = nullptr;
    if (eng::Camera* c = _camera.get()) c->queue_free();
    // The remembered camera may have been freed meanwhile; the reference is then null and no
    // camera is made current here.
    if (eng::Camera* p = _previous.get()) p->make_current();
    if (auto* f = _filter.get()) f->queue_free();
    if (auto* s = _sound.get()) s->queue_free();
    _camera = nullptr;
    _filter = nullptr;
    _sound = nullptr;
    _post = nullptr;
    // This forgets only the marks on the picture; the rocket nodes are not touched.
    _strikes.clear();
}

// A new text replaces the old one and restarts its display time.
void SatelliteView::say(std::string text) {
    _message = std::move(text);
    _message_at = _clock;
}

std::string SatelliteView::info() const {
    const CommandPost* p = _post.get();
    const int hh = int(std::lround(_h));
    if (!p) return {};
    // Seconds are rounded up, so 0.2 s of reloading still reads 1 and not 0.
    if (p->shots <= 0) return eng::trf("SAT_RELOAD", {int(std::ceil(p->reload_left())), hh});
    return eng::trf("SAT_INFO", {p->shots, CommandPost::SHOTS, hh});
}

// Fails silently when the view is closed or the post or world is missing; a refusal by the post
// itself also shows the reload time. On success a strike record is added, which step ages and draw
// shows.
bool SatelliteView::fire() {
    CommandPost* post = _post.get();
    World* w = World::of(this);
    if (!_open || !post || !w) return false;
    const eng::Vec3 cam = camera_position();
    // Used as it stands when there is no physics world or the ray below hits nothing.
    eng::Vec3 aim(cam.x, _ground, cam.z);
    if (const eng::PhysicsWorld* phys = eng::PhysicsWorld::of(tree())) {
        // The ray reaches 400 m below the wanted height's ground level, which leaves room for
        // terrain lower than _ground. Its mask has one bit more than the ground queries, so the
        // aim can also rest on a body of that layer.
        eng::RayHit hit = phys->ray_cast(eng::RayQuery(cam, cam - eng::Vec3(0.0f, _h + 400.0f, 0.0f), 1 | 4));
        if (hit) aim = hit.point;
    }
    if (!post->fire(aim)) {
        say(eng::trf("SAT_NO_ROCKETS", {int(std::ceil(post->reload_left()))}));
        return false;
    }
    say(eng::trf("SAT_FIRED", {post->shots, CommandPost::SHOTS}));
    if (auto* s = _sound.get()) s->play();
    // The post launches at once: the newest rocket is this strike's.
    Strike st;
    st.aim = aim;
    std::vector<ArtilleryRocket*> flying = ArtilleryRocket::flying(&w->scene());
    // If no rocket is found the reference stays empty, and step then treats the strike as gone and
    // starts its fade.
    if (!flying.empty()) st.rocket = flying.back();
    _strikes.push_back(std::move(st));
    return true;
}

// Returns false with no change unless the view is open and the bots of the player's side take his
// orders. The panel is built on first use and kept until close.
bool SatelliteView::toggle_orders() {
    World* w = World::of(this);
    Bots* bots = w ? w->bots.get() : nullptr;
    if (!_open || !bots || !bots->orders || !bots->orders->player_controls(Sides::player_side(this))) return false;
    if (!_panel) {
        _panel = std::make_unique<SquadPanel>(*w);
        _panel->pos = eng::Vec2(18.0f, 70.0f);
        _panel->refresh();
    }
    _orders = !_orders;
    _panel->visible = _orders;
    // Switching in either direction drops a half-given order: the pending pick, the collected
    // patrol points and the hint.
    _panel->picking = -1;
    _panel->patrol.clear();
    _panel->hint.clear();
    auto* in = eng::InputMap::of(tree());
    // Clicking on the panel and the ground needs a visible pointer; leaving order mode captures it
    // again for panning by motion.
    if (in) in->set_mouse_mode(_orders ? eng::InputMap::MouseMode::Visible : eng::InputMap::MouseMode::Captured);
    if (auto* u = eng::Ui::of(tree())) u->set_mouse_enabled(_orders);
    return true;
}

eng::Vec3 SatelliteView::ground_point(const eng::PhysicsWorld* phys, const eng::Vec3& from, const eng::Vec3& dir,
                                      float length, float ground_h) {
    const float len = glm::length(dir);
    // The negated comparison also catches a NaN length. A direction that cannot be normalised
    // yields the point straight below the start.
    if (!(len > 1e-6f) || !std::isfinite(len)) return eng::Vec3(from.x, ground_h, from.z);
    eng::Vec3 d = dir / len;
    if (phys) {
        eng::RayHit hit = phys->ray_cast(eng::RayQuery(from, from + d * length, 1));
        if (hit) return hit.point;
    }
    // A level or rising ray would never reach the plane, so the slope is forced downward; this
    // also keeps the next division away from zero.
    d.y = std::min(d.y, -0.01f);
    // From height 610 with ground_h 10 and d = (0.6, -0.8, 0), t is 600 / 0.8 = 750 and the point
    // lies 450 m along x. A start below the plane gives t = 0.
    const float t = std::max(from.y - ground_h, 0.0f) / -d.y;
    return eng::Vec3(from.x + d.x * t, ground_h, from.z + d.z * t);
}

eng::Vec3 SatelliteView::pick(eng::Vec2 pixel) const {
    const eng::Camera* c = _camera.get();
    const eng::Vec3 from = camera_position();
    const eng::Vec3 dir = c ? c->unproject_dir(pixel, window_size()) : eng::Vec3(0, -1, 0);
    // The ray length grows with the height, 3400 m at h = 600, so slanted rays near the window's
    // edge still reach the ground.
    return ground_point(tree() ? eng::PhysicsWorld::of(tree()) : nullptr, from, dir, 4.0f * _h + 1000.0f, _ground);
}

// Screen down is +z, so pixel and key vectors map to (x, z) without a sign change. Height is left
// to step, and a non-finite offset is dropped before it can spoil the position.
void SatelliteView::pan(eng::Vec2 d) {
    eng::Camera* c = _camera.get();
    if (!c || !std::isfinite(d.x) || !std::isfinite(d.y)) return;
    eng::Vec3 p = c->global_position();
    c->set_global_position(eng::Vec3(p.x + d.x, p.y, p.z + d.y));
}

void SatelliteView::step(double delta) {
    _clock += delta;
    // Kept for draw, which gets no delta of its own and hands this one to the panel.
    _last_delta = delta;
    if (!_open) return;
    World* w = World::of(this);
    CommandPost* post = _post.get();
    Player* p = w ? w->player.get() : nullptr;
    Vitals* v = p ? p->vitals.get() : nullptr;
    // The view cannot outlast its post or a living player. Passing this check also proves w is not
    // null, since p came from it; the code below relies on that.
    if (!post || post->is_queued_for_deletion() || post->destroyed() || !p || (v && v->dead)) {
        close();
        return;
    }
    auto* in = eng::InputMap::of(tree());
    const Hud* hud = w->hud.get();
    const float dt = float(delta);
    if (in && _orders) {
        eng::Vec2 d(0.0f);
        if (in->is_key_pressed(SDL_SCANCODE_LEFT)) d.x -= 1.0f;
        if (in->is_key_pressed(SDL_SCANCODE_RIGHT)) d.x += 1.0f;
        if (in->is_key_pressed(SDL_SCANCODE_UP)) d.y -= 1.0f;
        if (in->is_key_pressed(SDL_SCANCODE_DOWN)) d.y += 1.0f;
        // Speed follows height: at 600 m a held arrow key moves 600 m per second, and lower down
        // the picture scrolls at about the same pace.
        pan(d * (_h * dt));
    }
    if (in && !(hud && hud->chatting())) {
        // The exponential makes the zoom independent of the frame rate: one second takes 600 m to
        // about 134 m however many steps it is split into.
        if (in->is_key_pressed(SDL_SCANCODE_EQUALS) || in->is_key_pressed(SDL_SCANCODE_KP_PLUS)) set_h(_h * std::exp(-1.5f * dt));
        if (in->is_key_pressed(SDL_SCANCODE_MINUS) || in->is_key_pressed(SDL_SCANCODE_KP_MINUS)) set_h(_h * std::exp(1.5f * dt));
    }
    for (Strike& s : _strikes)
        if (!s.gone && !s.rocket.valid()) s.gone = _clock;
    // gone is stamped once, on the first frame the rocket no longer exists, and the mark is kept
    // for GONE_S after it to fade out.
    std::erase_if(_strikes, [this](const Strike& s) { return s.gone && _clock - *s.gone >= GONE_S; });
    if (eng::Camera* c = _camera.get()) {
        eng::Vec3 at = c->global_position();
        // Both the ground level and the camera height close part of their gap each frame, a tenth
        // for the ground at 60 frames per second, so panning across a ridge does not jolt the
        // picture.
        _ground += (ground_at(at.x, at.z) - _ground) * clamp01(6.0 * delta);
        at.y += (_ground + _h - at.y) * clamp01(8.0 * delta);
        c->set_global_position(at);
    }
    // The seed runs through 0 to 96 and then repeats, which keeps the value small in a float.
    if (auto* f = _filter.get(); f && f->material) f->material->set_param("seed", float(tree()->frame_count() % 97));
}

// Returns false for events it leaves to others: when closed, when the chat takes the event, or
// when the mouse is over the panel. Other events return true, even those that do nothing here.
bool SatelliteView::on_input(const eng::InputEvent& e) {
    using T = eng::InputEvent::Type;
    if (!_open) return false;
    World* w = World::of(this);
    // The chat is asked before any key is read, so typing a W does not fire.
    if (Hud* h = w ? w->hud.get() : nullptr; h && h->chat_takes(e)) return false;
    if (_orders && _panel && e.is_mouse() && _panel->hit_rect().contains(e.position)) return false;
    const float k = metres_per_pixel();
    if (_orders) {
        if (e.type == T::MouseMotion) {
            // Dragging pulls the ground along with the pointer, hence the minus; the captured
            // motion further down moves the camera itself.
            if (auto* in = eng::InputMap::of(tree()); in && in->is_mouse_button_pressed(SDL_BUTTON_RIGHT))
                pan(-e.relative * k);
            return true;
        }
        if (e.type == T::MouseButton && e.button == SDL_BUTTON_LEFT && e.pressed) {
            // picking is -1 while the panel waits for no point. Other left clicks on the ground
            // are swallowed without effect.
            if (_panel && _panel->picking >= 0) {
                eng::Vec3 g = pick(e.position);
                _panel->point(eng::Vec2(g.x, g.z), e.shift);
            }
            return true;
        }
    } else if (e.type == T::MouseMotion) {
        pan(e.relative * k);
        return true;
    }
    if (e.type == T::Wheel) {
        // One event is one step whatever the wheel's amount. Dividing on the way back undoes the
        // multiplication: 600 to 510 and back to 600.
        if (e.wheel.y > 0.0f) set_h(_h * 0.85f);
        else if (e.wheel.y < 0.0f) set_h(_h / 0.85f);
        return true;
    }
    const bool settled = tree() && tree()->frame_count() > _opened_frame + 2;
    // Echoes are left out, so holding W fires once per press.
    if (e.type == T::Key && e.pressed && !e.echo) {
        switch (e.scancode) {
        case SDL_SCANCODE_ESCAPE:
        case SDL_SCANCODE_F:
            if (settled) close();
            break;
        case SDL_SCANCODE_Q: toggle_orders(); break;
        case SDL_SCANCODE_W:
            if (!_orders) fire();
            break;
        default: break;
        }
        return true;
    }
    // The touch controls' close button sends "pause" as an action of its own.
    if (e.type == T::Action && e.pressed && e.action == "pause" && settled) close();
    return true;
}

// Drawing.

void SatelliteView::draw() {
    if (!_open) return;
    World* w = World::of(this);
    auto* u = eng::Ui::of(tree());
    const eng::Camera* cam = _camera.get();
    if (!w || !u || !cam) return;
    // The early returns stand before this call because the window opened here must be matched by
    // ImGui::End further down.
    ImDrawList* dl = eng::Ui::begin_overlay("###satellite");
    const eng::Vec2 win = u->display_size();
    const int side = Sides::player_side(this);
    auto col = [](const eng::Color& c, float a = 1.0f) { return look::col(c, a); };
    auto marker = [&](const eng::Vec3& at, float r, const eng::Color& c, const std::string& label) {
        eng::Vec3 s = cam->project(at, win);
        // A negative depth means the point is behind the camera, where its screen position is
        // meaningless.
        if (s.z < 0.0f) return;
        ImVec2 p(s.x, s.y);
        dl->AddCircleFilled(p, r + 2.0f, col(DARK), 0);
        dl->AddCircleFilled(p, r, col(c), 0);
        if (!label.empty())
            look::text(dl, look::font(u, 15.0f), 15.0f, ImVec2(p.x, p.y - r - 20.0f), look::Align::Center, label);
    };
    // 1. The aiming cross.
    if (!_orders) {
        const ImVec2 c(win.x * 0.5f, win.y * 0.5f);
        // Four arms at right angles, from 14 to 60 pixels out, leave the aimed point itself
        // uncovered.
        for (int i = 0; i < 4; ++i) {
            float a = float(i) * PI * 0.5f;
            eng::Vec2 d(std::cos(a), std::sin(a));
            dl->AddLine(ImVec2(c.x + d.x * 14, c.y + d.y * 14), ImVec2(c.x + d.x * 60, c.y + d.y * 60), col(RED), 2.0f);
        }
        dl->AddCircle(c, 34.0f, col(RED), 0, 2.0f);
    }
    // 2. The side's vehicles.
    if (Player* p = w->player.get()) {
        for (const auto& ref : p->vehicles) {
            eng::Node3D* v = ref.get();
            if (!v || v->is_queued_for_deletion() || Sides::side_of(v) != side || Damage::wrecked(v)) continue;
            marker(v->global_position(), 7.0f, Sides::color(side), "");
        }
    }
    // 3. Mates online.
    for (const MapMark& m : MapMarks::mates(w->net.get(), side))
        marker(eng::Vec3(m.at.x, _ground, m.at.y), 5.0f, MATE, look::plain_text(m.label, look::NICK_MAX));
    // 4. The player.
    if (Player* p = w->player.get()) marker(p->global_position(), 5.0f, YOU, eng::tr("SAT_YOU"));
    // 5. The side's bots and the enemies they see.
    if (Bots* b = w->bots.get()) {
        for (Trooper* t : b->of_side(std::clamp(side, 0, 1))) {
            if (t->dead) continue;
            // The double modulo keeps the index in 0..6 for negative squads too: -1 gives 6, 8
            // gives 1.
            const eng::Color& c = MapMarks::SQUAD_COLORS[size_t(((t->squad % 7) + 7) % 7)];
            marker(t->global_position(), 4.0f, c, _h < LABEL_BELOW_H ? eng::strfmt("%d-%d", {t->squad, t->number}) : "");
        }
        for (const eng::Vec3& e : b->spotted(std::clamp(side, 0, 1))) {
            eng::Vec3 s = cam->project(e, win);
            if (s.z < 0.0f) continue;
            ImVec2 pts[4] = {{s.x, s.y - 7}, {s.x + 6, s.y}, {s.x, s.y + 7}, {s.x - 6, s.y}};
            dl->AddConvexPolyFilled(pts, 4, col(RED));
        }
    }
    // 6. Strikes.
    for (const Strike& st : _strikes) {
        eng::Vec3 s = cam->project(st.aim, win);
        if (s.z < 0.0f) continue;
        // A flying strike pulses between 12 and 20 pixels; a finished one holds 16 and fades, with
        // an opacity of 0.75 after half a second.
        float r = 16.0f, a = 1.0f;
        if (!st.gone)
            r = 16.0f + 4.0f * std::sin(float(10.0 * _clock));
        else
            a = clamp01(1.0 - (_clock - *st.gone) / GONE_S);
        ImVec2 c(s.x, s.y);
        dl->AddCircle(c, r, col(RED, a), 0, 2.5f);
        dl->AddCircle(c, 0.45f * r, col(RED, a), 0, 2.0f);
        for (int i = 0; i < 4; ++i) {
            float ang = PI * 0.25f + float(i) * PI * 0.5f;
            eng::Vec2 d(std::cos(ang), std::sin(ang));
            dl->AddLine(ImVec2(c.x + d.x * 0.6f * r, c.y + d.y * 0.6f * r),
                        ImVec2(c.x + d.x * (r + 10.0f), c.y + d.y * (r + 10.0f)), col(RED, a), 2.0f);
        }
    }
    // 7. The message, centred right of the panel.
    float left = 0.0f;
    if (_orders && _panel) {
        SquadPanel::Rect r = _panel->hit_rect();
        // Texts are centred between the panel's right edge and the window's: an edge at 300 in a
        // 1280 wide window puts the centre at 790.
        left = r.pos.x + r.size.x;
    }
    const double age = _clock - _message_at;
    if (!_message.empty() && age < MESSAGE_S) {
        // Fully opaque until the last half second; at an age of 3.75 s the opacity is 0.5.
        float a = clamp01((MESSAGE_S - age) / 0.5);
        ImFont* f = look::font(u, 34.0f);
        ImVec2 sz = look::text_size(f, 34.0f, _message);
        float cx = (left + win.x) * 0.5f, y = win.y * 0.2f;
        look::panel(dl, ImVec2(cx - sz.x * 0.5f - 16, y - 8), ImVec2(cx + sz.x * 0.5f + 16, y + sz.y + 8),
                    eng::Color(0.0f, 0.0f, 0.0f, 0.6f * a));
        look::text(dl, f, 34.0f, ImVec2(cx, y), look::Align::Center, _message, eng::Color(1.0f, 0.2f, 0.15f, a));
    }
    // 8. The info line, 9. title and order hint.
    {
        std::string line = info();
        ImFont* f = look::font(u, 20.0f);
        ImVec2 sz = look::text_size(f, 20.0f, line);
        // Centred in the part the panel leaves free, as the message is.
        float y = win.y - sz.y - 24.0f, cx = (left + win.x) * 0.5f;
        look::panel(dl, ImVec2(cx - sz.x * 0.5f - 14, y - 6), ImVec2(cx + sz.x * 0.5f + 14, y + sz.y + 6));
        look::text(dl, f, 20.0f, ImVec2(cx, y), look::Align::Center, line);
    }
    look::text(dl, look::font(u, 24.0f), 24.0f, ImVec2(18.0f, 16.0f), look::Align::Left, eng::tr("SAT_TITLE"));
    Bots* b = w->bots.get();
    // The same conditions toggle_orders checks, so the hint appears only where Q would work.
    if (b && b->orders && b->orders->player_controls(side))
        look::text(dl, look::font(u, 18.0f), 18.0f, ImVec2(win.x - 18.0f, 18.0f), look::Align::Right,
                   eng::tr(_orders ? "SAT_ORDERS_OFF" : "SAT_ORDERS"));
    ImGui::End();
    // The panel's window after the markers: nothing is drawn over its rows.
    if (_panel && _panel->visible) _panel->draw(*u, _last_delta);
}

}  // namespace game
