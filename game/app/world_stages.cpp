/*
 * Builds a game world step by step from an ordered table of stages while reporting progress to a
 * loading screen. table() names each stage and its builder, and run() awaits them one by one, so a
 * stage may rely on what earlier ones stored in the World: the vegetation reads both airfield
 * layouts, the network takes the player, the bots' feed needs the display. Most stages are plain
 * functions wrapped by now(); vegetation and the warm-up are coroutines that spread over frames.
 * Probes given to the crash log outlive their stage, so they reach the world through node
 * references and answer with empty values once it is gone.
 */
#include "game/app/world_stages.h"

#include <algorithm>
#include <array>

#include "engine/audio/audio_buffer.h"
#include "engine/audio/audio_player.h"
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/physics/rigid_body.h"
#include "engine/core/scene_tree.h"
#include "engine/render/renderer.h"
#include "engine/core/strfmt.h"
#include "engine/render/resources.h"
#include "engine/io/paths.h"
#include "engine/io/translation.h"
#include "engine/render/render_nodes.h"
#include "game/bots/bots.h"
#include "game/bots/soldier_npc.h"
#include "game/combat/bullets.h"
#include "game/combat/burn_map.h"
#include "game/combat/bullet_holes.h"
#include "game/combat/debris.h"
#include "game/combat/projectiles.h"
#include "game/core/crash_log.h"
#include "game/app/main_scene.h"
#include "game/core/settings.h"
#include "game/core/world.h"
#include "game/combat/fx.h"
#include "game/combat/structures.h"
#include "game/app/net_bot.h"
#include "game/net/net_session.h"
#include "game/items/airfield_items.h"
#include "game/items/gear.h"
#include "game/items/world_gear.h"
#include "game/net/net_world.h"
#include "game/player/arms.h"
#include "game/player/avatar.h"
#include "game/player/fp_hands.h"
#include "game/app/gear_poses.h"
#include "game/player/player.h"
#include "game/player/player_stages.h"
#include "game/player/vitals.h"
#include "game/ui/gear_icons.h"
#include "game/ui/hud.h"
#include "game/ui/inventory_screen.h"
#include "game/ui/touch_controls.h"
#include "game/ui/main_menu.h"
#include "game/ui/map_screen.h"
#include "game/ui/satellite_view.h"
#include "game/ui/vitals_ui.h"
#include "game/vehicles/depot.h"
#include "game/vehicles/fleet.h"
#include "game/vehicles/tire_marks.h"
#include "game/app/heli_scenes.h"
#include "game/app/airdrop_scene.h"
#include "game/app/jeep_scenes.h"
#include "game/app/tank_scenes.h"
#include "game/app/aa_scenes.h"
#include "game/combat/aa_rounds.h"
#include "game/ui/aa_sight.h"
#include "game/app/artillery_scenes.h"
#include "game/app/missile_scenes.h"
#include "game/app/sat_scenes.h"
#include "game/combat/artillery_rocket.h"
#include "game/combat/command_post.h"
#include "game/combat/sides.h"
#include "game/combat/big_missile.h"
#include "game/combat/zizo_alarm.h"
#include "game/app/plane_scenes.h"
#include "game/app/war_scene.h"
#include "game/ui/tank_sight.h"
#include "game/world/airfield.h"
#include "game/world/atmosphere.h"
#include "game/world/terrain.h"
#include "game/world/tree_break.h"
#include "game/world/vegetation.h"
#include "game/world/world_zones.h"

namespace game {

namespace {

// The app's own steps run only under the main scene (tests build worlds under it too).
void on_main(World& w, void (MainScene::*step)()) {
    // Under another kind of scene the cast gives null and the step is skipped silently.
    if (auto* main = dynamic_cast<MainScene*>(&w.scene())) (main->*step)();
}

// The parts of a layout that vegetation reads; palms only from the base airfield.
VegSite veg_site(const eng::Variant& layout, bool palms) {
    VegSite site;
    for (const auto& e : layout.get("exclusions").is_array() ? layout.get("exclusions").as_array()
                                                              : eng::Variant::Array{}) {
        const eng::Variant& r = e.get("rect");
        // An exclusion needs five numbers; a shorter or missing rectangle is passed over and the
        // rest are still read.
        if (!r.is_array() || r.size() < 5) continue;
        std::array<float, 5> rect{};
        for (size_t i = 0; i < 5; ++i) rect[i] = float(r.as_array()[i].as_float());
        site.exclusions.push_back(rect);
    }
    // Palms are optional: a layout without the list gives none, and a malformed point is skipped
    // by itself.
    if (palms && layout.get("palms").is_array())
        for (const auto& p : layout.get("palms").as_array())
            if (p.is_array() && p.size() >= 2)
                site.palms.emplace_back(float(p.as_array()[0].as_float()), float(p.as_array()[1].as_float()));
    return site;
}

// Reads a layout and, when asked, builds the airfield from it. The raw layout is stored even
// without building, because the terrain's dirt and the vegetation's exclusions still use it.
void build_airfield(World& w, bool base, bool build) {
    AirfieldLayout layout = AirfieldLayout::read(base ? MainScene::BASE_LAYOUT : MainScene::JUNGLE_LAYOUT);
    (base ? w.airfield_layout : w.jungle_layout) = layout.raw;
    if (!build) return;
    auto* a = w.scene().add<Airfield>(base ? Airfield::BASE : Airfield::JUNGLE);
    // The layout is given away here, so its raw data had to be copied to the world above.
    a->build_from(std::move(layout));
    // Its buildings join the world's registry in build order (base first): their index is
    // their identity on the network.
    if (Structures* s = Structures::of(a)) s->add_airfield(*a);
    AirfieldItems::place(*a);
    (base ? w.airfield : w.jungle) = a;
}

// A coroutine stage: building the plants reports fractions from 0 to 1, which run() maps to this
// stage's part of the bar. The settings are followed after the build has finished.
eng::Task grow_vegetation(World& w, StageProgress progress) {
    // Without vegetation the step still shows; the bar then jumps to the next.
    if (w.switches().has("noveg")) co_return;
    auto* veg = w.scene().add<Vegetation>(Vegetation::asset_models());
    w.vegetation = veg;
    // Both sites go in one build, the base first and the jungle second. The jungle's exclusions
    // count even when its airfield was not built.
    std::vector<VegSite> sites{veg_site(w.airfield_layout, true), veg_site(w.jungle_layout, false)};
    std::function<void(float)> report = [progress](float f) { progress(f); };
    co_await veg->build(std::move(sites), std::move(report));
    veg->follow_settings();
    // The crash log's status line counts this world's fallen trunks while it lives.
    if (auto* crash = CrashLog::of(veg)) {
        // The probe is called long after this stage, so it holds the scene by reference and asks
        // for the world anew each time.
        eng::NodeRef<WorldScene> main(&w.scene());
        crash->probes.fallen_trees = [main] {
            World* world = main ? main->world_if_alive() : nullptr;
            auto* trees = world ? world->find<TreeBreak::State>() : nullptr;
            int64_t n = 0;
            // Entries of trunks already removed stay in the list as dead references, so the valid
            // ones are counted instead of taking the list's size.
            if (trees)
                for (const auto& t : trees->fallen) n += t.valid() ? 1 : 0;
            return n;
        };
    }
}

// Joins the session, the world's network side and the player, so it has to come after the "player"
// stage. The world's pointers are filled in before the depot is told to follow the network.
void make_net(World& w) {
    auto* session = w.scene().add<NetSession>();
    auto* net = w.scene().add<NetWorld>();
    net->attach(session, &w.scene(), w.player.get());
    w.session = session;
    w.net = net;
    w.net_link = net;
    Depot::follow_net(w);
    // Entering a room is handled by the main scene alone; other scenes get the network without
    // that reaction.
    if (auto* main = dynamic_cast<MainScene*>(&w.scene()))
        session->joined.connect([main](const eng::Variant& world) { main->on_room_entered(world); }, main);
}

// Walks the whole tree below the node, so the cost grows with the node count. A sleeping body is
// not counted itself, but its children are still visited.
int64_t awake_bodies(const eng::Node* n) {
    int64_t count = 0;
    if (auto* b = dynamic_cast<const eng::RigidBody*>(n); b && !b->sleeping()) ++count;
    for (const auto& c : n->children()) count += awake_bodies(c.get());
    return count;
}

// The crash log's status line reads this world's active bodies, tyre-mark pieces, video memory
// and where the player is while the world lives.
void crash_probes(World& w) {
    CrashLog* crash = CrashLog::of(&w.scene());
    if (!crash) return;
    eng::NodeRef<WorldScene> main(&w.scene());
    auto world_of = [main] { return main ? main->world_if_alive() : nullptr; };
    crash->probes.bodies = [main] {
        // Counts from the tree's root when the scene is in a tree, otherwise from the scene
        // itself; with the scene gone the result is 0.
        const eng::Node* root = main && main->tree() ? main->tree()->root() : main.get();
        return root ? awake_bodies(root) : int64_t(0);
    };
    crash->probes.mark_chunks = [world_of] {
        World* world = world_of();
        MarkPool* pool = world ? world->find<MarkPool>() : nullptr;
        // A world that has no mark pool yet reports 0 pieces.
        return int64_t(pool ? pool->chunks.size() : 0);
    };
    crash->probes.video_bytes = [] { return double(eng::GpuHandle::resident_bytes()); };
    crash->probes.player = [world_of] {
        World* world = world_of();
        Player* p = world ? world->player.get() : nullptr;
        if (!p) return std::string();
        eng::Vec3 at = p->global_position();
        std::string s = eng::strfmt("игрок (%.0f, %.0f, %.0f)", {double(at.x), double(at.y), double(at.z)});
        // The vehicle is appended when the player sits in one, so the line reads as a position
        // followed by the vehicle's name.
        if (eng::Node3D* v = p->seat_vehicle()) s += " в " + v->name();
        return s;
    };
}

void start_ambient(World& w) {
    const char* file = "assets/sounds/desert_wind.ogg";
    std::string path = eng::Paths::resource(file);
    auto buf = path.empty() ? nullptr : eng::AudioBuffer::load_file(path);
    // A missing file and one that fails to load end the same way: a warning, no player node, and
    // the world goes on silent.
    if (!buf) {
        eng::Log::warn(std::string("нет звука ") + file);
        return;
    }
    auto* p = w.scene().add<eng::AudioPlayer>("Ambient");
    p->set_stream(buf);
    p->set_loop(true);
    p->set_volume_db(MainScene::AMBIENT_DB);
    p->play();
}

// Each heavy effect once ahead of the camera while the loading screen covers the view, so
// their materials exist before play; the frames pass even without a camera.
eng::Task warm_up(World& w, StageProgress) {
    // Both are references because the nodes must be found again after the frame waits below,
    // during which they could be freed.
    eng::NodeRef<eng::Node3D> holder, art_holder;
    if (auto* cam = w.camera.get()) {
        const eng::Transform& view = cam->global_transform();
        // A camera looks along its negative z axis, so the effects land in view, 10 to 14 m ahead.
        eng::Vec3 fwd = -glm::normalize(view.basis[2]);
        auto* h = w.scene().add<eng::Node3D>("WarmUp");
        h->set_global_position(view.origin + fwd * 12.0f);
        holder = h;
        // This one is made under the scene and not under the holder, so it needs its own reference
        // to be removed at the end.
        if (eng::Node3D* art = ArtilleryRocket::warm(&w.scene(), view.origin + fwd * 12.0f)) art_holder = art;
        Fx::warm_big(h);
        BurnMap::warm(h, view.origin + fwd * 12.0f);
        BigMissile::warm(h, view.origin + fwd * 14.0f);
        if (ZizoAlarm* alarm = ZizoAlarm::of(&w.scene())) alarm->warm();
        eng::Vec3 at = view.origin + fwd * 10.0f;
        // Both values of the last flag are drawn, as a different impact effect may stand behind
        // each.
        Fx::impact(&w.scene(), at, eng::Vec3(0, 1, 0), true);
        Fx::impact(&w.scene(), at, eng::Vec3(0, 1, 0), false);
        // A harmless anti-aircraft round and a muzzle flash, so their first shot does not stall.
        if (AARounds* aa = w.aa_rounds.get()) {
            aa->fire(at, fwd * 5.0f, 0.0f, {}, true);
            h->add<eng::MeshInstance>("AAFlash", aa->flash_quad())->cast_shadow = eng::MeshInstance::Shadow::Off;
        }
    }
    // The gear icons render one after another from now on, so the inventory has them when it
    // first opens.
    if (auto* inv = w.inventory_screen.get())
        if (GearIcons* gi = inv->icons())
            for (const auto& id : Gear::ids()) gi->want(id);
    // A blast's flash lights everything it shows, and a software driver builds each lit way of
    // drawing on its first draw: a faint light as wide as the flash's, for half the frames,
    // draws them all once here.
    eng::NodeRef<eng::OmniLight> glow;
    // Without a camera there is no holder, and without drawing the light would have nothing to
    // prepare, so it is left out in both cases.
    if (auto* h = holder.get(); h && eng::Renderer::draws(w.scene().tree())) {
        auto* l = h->add<eng::OmniLight>("WarmLight");
        l->energy = 1e-4f;
        l->range = 900.0f;
        glow = l;
    }
    // The wait is split in two so that the second half is drawn without the light. The second part
    // is the remainder, so an odd total is kept: 9 frames become 4 and 5.
    co_await eng::frames(MainScene::WARM_FRAMES / 2);
    if (auto* l = glow.get()) l->queue_free();
    co_await eng::frames(MainScene::WARM_FRAMES - MainScene::WARM_FRAMES / 2);
    // Every program drawn so far in its other lighting cases too.
    if (auto* r = eng::Renderer::of(&w.scene())) {
        // Comes after the effects were drawn, since it works on the programs used so far.
        r->warm_programs();
        co_await eng::frames(2);
    }
    // What was made for the warm-up is taken away again: the holder with its children, the test
    // round and the separate rocket.
    if (auto* h = holder.get()) h->queue_free();
    if (AARounds* aa = w.aa_rounds.get()) aa->clear();
    if (auto* h = art_holder.get()) h->queue_free();
}

}  // namespace

// Wraps a plain function as a stage. Start and end progress are equal, so run() gives it no
// progress callback. The co_return makes the lambda a coroutine, whose captured function lives in
// the stage itself; the stage must therefore stay alive until its task is done, which run()
// ensures by owning the list.
WorldStage WorldStage::now(std::string key, const char* text, double progress, std::function<void(World&)> fn) {
    return WorldStage{std::move(key), text, progress, progress,
                      [fn = std::move(fn)](World& w, StageProgress) -> eng::Task {
                          fn(w);
                          co_return;
                      }};
}

// The order of this list is the order of building. Progress values rise from entry to entry, so a
// new stage needs a value between its neighbours or the bar would jump back. A stage without text
// keeps the last caption on screen.
std::vector<WorldStage> WorldStages::table() {
    std::vector<WorldStage> t;
    t.push_back(WorldStage::now("sky", "LOAD_SKY", 0.02, [](World& w) {
        auto* a = w.scene().add<Atmosphere>();
        a->build();
        a->follow_settings();
        w.atmosphere = a;
    }));
    t.push_back(WorldStage::now("ground", "LOAD_GROUND", 0.08, [](World& w) {
        // Stored in the world so that the "jungle" stage can paint dirt on it once both layouts
        // are known.
        auto* t = w.scene().add<Terrain>();
        t->build();
        t->follow_settings();
        w.terrain = t;
        WorldZones::set_biome_global(t);
    }));
    t.push_back(WorldStage::now("airfield", "LOAD_AIRFIELD", 0.14, [](World& w) { build_airfield(w, true, true); }));
    t.push_back(WorldStage::now("jungle", "LOAD_JUNGLE", 0.30, [](World& w) {
        // "nojungle" drops the airfield but not its layout, which the next line hands to the
        // terrain.
        build_airfield(w, false, !w.switches().has("nojungle"));
        if (auto* t = w.terrain.get()) t->set_dirt({w.airfield_layout, w.jungle_layout});
    }));
    // Covers 0.45 to 0.80 of the bar, the widest span of the table.
    t.push_back(WorldStage{"vegetation", "LOAD_VEG", 0.45, 0.80, grow_vegetation});
    // Builds nothing itself: it puts up the caption under which the untitled stages after it run,
    // up to the warm-up.
    t.push_back(WorldStage::now("vehicles", "LOAD_VEHICLES", 0.82, [](World&) {}));
    t.push_back(WorldStage::now("marks", nullptr, 0.823, [](World& w) {
        // The shared quads of holes and scorches, made before the first shot needs them where
        // their pictures are drawn (headless, the first shot makes them).
        if (eng::Renderer::draws(w.scene().tree())) {
            BulletHoles::make_mesh(w);
            BulletHoles::make_scorch(w);
        }
        eng::NodeRef<eng::Node3D> scene(&w.scene());
        // Counts debris under the scene when asked, and gives 0 once the scene is gone.
        if (auto* log = CrashLog::of(&w.scene()))
            log->probes.debris = [scene] { return int64_t(scene ? Debris::live_count(scene.get()) : 0); };
    }));
    t.push_back(WorldStage::now("tire_marks", nullptr, 0.826, Fleet::warm_marks));
    t.push_back(WorldStage::now("bullets", nullptr, 0.829, Bullets::build));
    t.push_back(WorldStage::now("projectiles", nullptr, 0.832, Projectiles::build));
    t.push_back(WorldStage::now("structures", nullptr, 0.835, Structures::build));
    // Lit trees burn with the effects' fire and smoke.
    t.push_back(WorldStage::now("tree_fire", nullptr, 0.836, [](World& w) { w.fire_maker = &Fx::fire_maker(); }));
    t.push_back(WorldStage::now("jeeps", nullptr, 0.838, Fleet::build_jeeps));
    t.push_back(WorldStage::now("helis", nullptr, 0.839, Fleet::build_helis));
    t.push_back(WorldStage::now("rocket_trucks", nullptr, 0.8395, Fleet::build_rocket_trucks));
    t.push_back(WorldStage::now("enemy_jeeps", nullptr, 0.841, Fleet::build_enemy_jeeps));
    t.push_back(WorldStage::now("aa_rounds", nullptr, 0.8415, AARounds::build));
    t.push_back(WorldStage::now("aa_guns", nullptr, 0.8418, Fleet::build_aa_guns));
    t.push_back(WorldStage::now("aa_trucks", nullptr, 0.8419, Fleet::build_aa_trucks));
    t.push_back(WorldStage::now("tanks", nullptr, 0.842, Fleet::build_tanks));
    t.push_back(WorldStage::now("enemy_helis", nullptr, 0.843, Fleet::build_enemy_helis));
    t.push_back(WorldStage::now("planes", nullptr, 0.8435, Fleet::build_planes));
    t.push_back(WorldStage::now("missile_trucks", nullptr, 0.8437, Fleet::build_missile_trucks));
    t.push_back(WorldStage::now("gear_caches", nullptr, 0.844, WorldGear::build_caches));
    t.push_back(WorldStage::now("command_posts", nullptr, 0.845, [](World& w) {
        // One at each airfield's post building: the base side's and the other side's.
        const eng::Transform home = Fleet::spawn(w, true, "command_post");
        CommandPost::make(w, eng::Transform(home.basis, home.origin + eng::Vec3(0, 0.54f, 0)), Sides::base_side());
        const eng::Transform away = Fleet::spawn(w, false, "command_post");
        // With two sides this is the one that is not the base's: base side 0 gives 1, base side 1
        // gives 0. With another number of sides it is side 1.
        const int other = Sides::count() == 2 ? 1 - Sides::base_side() : 1;
        CommandPost::make(w, eng::Transform(away.basis, away.origin + eng::Vec3(0, 0.3f, 0)), other);
    }));
    // The fleet, the player, the depot, combat, command posts, gear caches, touch controls,
    // the map, armories and bots join here as their classes arrive.
    t.push_back(WorldStage::now("player", nullptr, 0.847, PlayerStages::build_player));
    t.push_back(WorldStage::now("jungle_start", nullptr, 0.850, Fleet::jungle_start));
    t.push_back(WorldStage::now("depot", nullptr, 0.853, [](World& w) {
        Fleet::build_depot(w);
        PlayerStages::follow_depot(w);
    }));
    t.push_back(WorldStage::now("rig", nullptr, 0.856, PlayerStages::build_rig));
    t.push_back(WorldStage::now("crash_probes", nullptr, 0.857, crash_probes));
    t.push_back(WorldStage::now("vitals", nullptr, 0.859, Vitals::build));
    t.push_back(WorldStage::now("arms", nullptr, 0.862, Arms::build));
    t.push_back(WorldStage::now("avatar", nullptr, 0.865, [](World& w) {
        Avatar::build_for_player(w);
        FpHands::attach(w);
        GearPoses::build(w);
        // The idle figure is a target for the gear poses' scene only: in play nobody stands
        // before the player.
        if (w.switches().has("gear_poses")) SoldierNpc::build_stage(w);
    }));
    t.push_back(WorldStage::now("hud", nullptr, 0.868, Hud::build_stage));
    t.push_back(WorldStage::now("zizo_alarm", nullptr, 0.8695, ZizoAlarm::build));
    t.push_back(WorldStage::now("vitals_ui", nullptr, 0.871, VitalsUI::build));
    t.push_back(WorldStage::now("tank_sight", nullptr, 0.872, TankSight::build));
    t.push_back(WorldStage::now("aa_sight", nullptr, 0.873, AASight::build));
    t.push_back(WorldStage::now("switches", nullptr, 0.874, [](World& w) { on_main(w, &MainScene::run_switches); }));
    t.push_back(WorldStage::now("bots", nullptr, 0.8755, Bots::build));
    t.push_back(WorldStage::now("net", nullptr, 0.877, make_net));
    // Needs both the display and the network, which is why it is apart from the "hud" stage.
    t.push_back(WorldStage::now("hud_signals", nullptr, 0.880, Hud::connect_net));
    // The bots follow the rooms, and their kill lines reach the display's feed.
    t.push_back(WorldStage::now("bot_net", nullptr, 0.8805, [](World& w) {
        Bots::follow_net(w);
        Bots* bots = w.bots.get();
        Hud* hud = w.hud.get();
        // The connection is tied to the display node, and is made only when both the bots and the
        // display exist.
        if (bots && hud) bots->feed_line.connect([hud](std::string line) { hud->feed_line(line); }, hud);
    }));
    t.push_back(WorldStage::now("inventory_ui", nullptr, 0.883, InventoryScreen::build));
    t.push_back(WorldStage::now("map", nullptr, 0.884, MapScreen::build));
    t.push_back(WorldStage::now("satellite", nullptr, 0.8845, SatelliteView::build));
    t.push_back(WorldStage::now("menus", nullptr, 0.886, [](World& w) {
        MainMenu::build(w);
        on_main(w, &MainScene::follow_room_requests);
    }));
    t.push_back(WorldStage::now("touch", nullptr, 0.8875, TouchControls::build_stage));
    t.push_back(WorldStage::now("net_bot", nullptr, 0.889, NetBot::build));
    t.push_back(WorldStage::now("ambient", nullptr, 0.892, start_ambient));
    t.push_back(WorldStage::now("player_switches", nullptr, 0.895, PlayerStages::switches));
    t.push_back(WorldStage::now("test_switches", nullptr, 0.898, [](World& w) { on_main(w, &MainScene::test_switches); }));
    t.push_back(WorldStage::now("jeep_scenes", nullptr, 0.901, JeepScenes::run));
    t.push_back(WorldStage::now("airdrop_scene", nullptr, 0.9015, AirdropScene::run));
    // The scenes here only start or schedule work: the tank, plane and war scenes wait a tick, and
    // the satellite ones wait for the started signal.
    t.push_back(WorldStage::now("tank_scenes", nullptr, 0.902, TankScenes::run));
    t.push_back(WorldStage::now("heli_scenes", nullptr, 0.903, HeliScenes::run));
    t.push_back(WorldStage::now("aa_scenes", nullptr, 0.904, AAScenes::run));
    t.push_back(WorldStage::now("artillery_scenes", nullptr, 0.905, ArtilleryScenes::run));
    t.push_back(WorldStage::now("missile_scenes", nullptr, 0.9052, MissileScenes::run));
    t.push_back(WorldStage::now("plane_scenes", nullptr, 0.906, PlaneScenes::run));
    t.push_back(WorldStage::now("sat_scenes", nullptr, 0.907, SatScenes::run));
    t.push_back(WorldStage::now("war_scene", nullptr, 0.908, WarScene::run));
    // Last, because it uses the camera, the anti-aircraft rounds and the inventory's icons when
    // earlier stages have made them.
    t.push_back(WorldStage{"warm", "LOAD_WARM", 0.92, 0.92, warm_up});
    return t;
}

// Runs the stages in order, each one finishing before the next begins. The list is taken by value
// and lives in this coroutine; the world is a plain reference, so the caller must keep it alive
// until the task ends.
eng::Task WorldStages::run(World& world, std::vector<WorldStage> stages, Options options) {
    std::string shown;
    uint64_t drawn_usec = eng::Clock::ticks_usec();
    for (auto& stage : stages) {
        // A skipped stage touches neither the bar nor the caption, and what it would have stored
        // in the world stays unset for those after it.
        if (options.skip.count(stage.key)) continue;
        // A titled stage shows its caption and waits for frames before building, because a builder
        // that does not yield would otherwise hold up the picture under the old text.
        if (stage.text) {
            shown = eng::tr(stage.text);
            if (options.show) options.show(stage.progress, shown);
            if (options.frames_between > 0) {
                co_await eng::frames(uint64_t(options.frames_between));
                drawn_usec = eng::Clock::ticks_usec();
            }
        } else if (options.frames_between > 0 && options.show &&
                   double(eng::Clock::ticks_usec() - drawn_usec) / 1000.0 >= options.redraw_ms) {
            // Untitled stages redraw only when redraw_ms has passed since the last drawn frame, so
            // a run of quick ones does not cost a frame each. The clock counts microseconds, hence
            // the division by 1000.
            options.show(stage.progress, shown);
            co_await eng::frames(1);
            drawn_usec = eng::Clock::ticks_usec();
        }
        StageProgress progress;
        // Only a stage with a span gets a callback; for the others the report stays empty.
        if (options.show && stage.until > stage.progress) {
            double from = stage.progress, span = stage.until - stage.progress;
            std::string text = stage.text ? eng::tr(stage.text) : std::string();
            // Copied, like the numbers and the text, so the callback does not depend on this
            // loop's locals.
            auto show = options.show;
            progress.report = [show, from, span, text](float f) {
                // A fraction of 0.5 in the vegetation stage shows 0.45 + 0.35 * 0.5 = 0.625, and
                // one above 1 stops at 0.80.
                show(from + span * double(std::clamp(f, 0.0f, 1.0f)), text);
            };
        }
        // Kept in a named local: temporaries inside a co_await expression are not safe here.
        eng::Task step = stage.build(world, progress);
        co_await step;
    }
}

std::vector<WorldStage> WorldStages::without(std::vector<WorldStage> stages, const std::set<std::string>& keys) {
    // Keys that match no stage are ignored, and the rest keep their order.
    std::erase_if(stages, [&](const WorldStage& s) { return keys.count(s.key) != 0; });
    return stages;
}

std::vector<WorldStage> WorldStages::until(std::vector<WorldStage> stages, const std::string& last) {
    auto it = std::find_if(stages.begin(), stages.end(), [&](const WorldStage& s) { return s.key == last; });
    // The named stage itself is kept. An unknown key leaves the list whole instead of emptying it.
    if (it != stages.end()) stages.erase(it + 1, stages.end());
    return stages;
}

}  // namespace game
