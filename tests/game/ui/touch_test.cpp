// The touch controls, headless: the situation table and the button sets it gives, placement on
// landscape and portrait screens, the stick and lever arithmetic, and SDL finger events through
// the input map into the overlay (stick, look, buttons, several fingers, an open screen) with
// the pointer events SDL makes from touches.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/input/input_map.h"
#include "game/core/input_actions.h"
#include "game/ui/touch_controls.h"
#include "game/ui/touch_layout.h"

using game::TouchButton;
using game::TouchLayout;
using S = TouchLayout::Situation;

namespace {

// Joins the labels of a group with commas, so one string compare checks both which buttons are
// there and their order. An empty group gives "", which is what the blank columns of the table
// mean.
std::string labels(const std::vector<TouchButton>& g) {
    std::string s;
    for (const auto& b : g) s += (s.empty() ? "" : ",") + b.label;
    return s;
}

// Sets the fields that nearly every seated case needs; the rest (gun, simple, winch, launcher,
// modal and so on) keep the defaults of Situation and are switched on afterwards by the cases that
// need them.
S seated(std::string kind, bool drive, size_t seats, bool armed = false) {
    S s;
    s.seated = true;
    s.kind = std::move(kind);
    s.drive = drive;
    s.seats = seats;
    s.armed = armed;
    return s;
}

// Every case the overlay meets: walking, riding, gunning, driving and flying.
struct SetCase {
    // The name only labels a failure through SCOPED_TRACE. The last four strings are compared with
    // labels(), so they must list the buttons in layout order, with commas and no spaces.
    const char* name;
    S s;
    const char* context;
    const char* cross;
    const char* main;
    const char* aux;
    const char* wpn;
};

// Both the button set test and the placement test walk this table, so a new row is checked for its
// labels and also for fitting on each tried screen size.
std::vector<SetCase> set_cases() {
    std::vector<SetCase> c;
    c.push_back({"walking", S{}, "foot", "", "TOUCH_FIRE,TOUCH_JUMP", "TOUCH_AIM,TOUCH_RELOAD,TOUCH_STANCE", ""});
    // The four nearby things are switched on together, so this row fixes the order in which their
    // buttons follow fire and jump, and gives the placement test the longest main group on foot.
    S near;
    near.seat = near.pick = near.door = near.ramp = true;
    c.push_back({"walking by a vehicle with gear at the feet", near, "foot", "",
                 "TOUCH_FIRE,TOUCH_JUMP,TOUCH_SEAT,TOUCH_PICK,TOUCH_DOOR,TOUCH_RAMP",
                 "TOUCH_AIM,TOUCH_RELOAD,TOUCH_STANCE", ""});
    // With a parachute to open, the jump button gives way to the chute button instead of standing
    // beside it.
    S sky;
    sky.chute = true;
    c.push_back({"falling", sky, "foot", "", "TOUCH_FIRE,TOUCH_CHUTE", "TOUCH_AIM,TOUCH_RELOAD,TOUCH_STANCE", ""});
    c.push_back({"jeep driver", seated("car", true, 4), "car", "", "TOUCH_BRAKE",
                 "TOUCH_EXIT,TOUCH_ENGINE,TOUCH_RAMP,TOUCH_LIGHTS,TOUCH_SWAP", ""});
    // Two things differ from the jeep driver above, a single seat and simple mode, and two buttons
    // go: there is no seat to swap to and no engine button.
    S simple = seated("car", true, 1);
    simple.simple = true;
    c.push_back({"jeep alone, simple mode", simple, "car", "", "TOUCH_BRAKE", "TOUCH_EXIT,TOUCH_RAMP,TOUCH_LIGHTS", ""});
    c.push_back({"jeep passenger", seated("car", false, 4), "ride", "", "", "TOUCH_EXIT,TOUCH_SWAP", ""});
    // An armed driver has the gun as well as the wheel, so fire, sight, zoom and the weapon picks
    // join the driving buttons.
    c.push_back({"tank driver", seated("tank", true, 3, true), "tank", "", "TOUCH_FIRE,TOUCH_SIGHT",
                 "TOUCH_ZOOM_IN,TOUCH_ZOOM_OUT,TOUCH_EXIT,TOUCH_SMOKE,TOUCH_ENGINE,TOUCH_LIGHTS,TOUCH_SWAP", "1,2"});
    // The same seat unarmed: fire, sight, zoom and the weapon picks go, while smoke, engine and
    // lights stay with the driver.
    c.push_back({"tank driver with the gunner in", seated("tank", true, 3), "tank", "", "",
                 "TOUCH_EXIT,TOUCH_SMOKE,TOUCH_ENGINE,TOUCH_LIGHTS,TOUCH_SWAP", ""});
    // Armed but not driving gives a context of its own, with the gun's buttons and without smoke,
    // engine and lights.
    c.push_back({"tank gunner", seated("tank", false, 3, true), "tank_gun", "", "TOUCH_FIRE,TOUCH_SIGHT",
                 "TOUCH_ZOOM_IN,TOUCH_ZOOM_OUT,TOUCH_EXIT,TOUCH_SWAP", "1,2"});
    c.push_back({"tank commander", seated("tank", false, 3), "ride", "", "", "TOUCH_EXIT,TOUCH_SWAP", ""});
    // The gun flag alone is enough for the "gun" context here: this seat neither drives nor counts
    // as armed.
    S door = seated("heli", false, 4);
    door.gun = true;
    c.push_back({"door gun", door, "gun", "", "TOUCH_FIRE", "TOUCH_EXIT,TOUCH_SWAP", ""});
    c.push_back({"aa truck gunner", seated("car", false, 2, true), "gun", "", "TOUCH_FIRE", "TOUCH_EXIT,TOUCH_SWAP", ""});
    // This seat has drive set, yet it must come out as a gun and not as a driver's place, so the
    // "aa" kind has to be considered before the plain driving case.
    c.push_back({"aa gun (its seat drives)", seated("aa", true, 1, true), "gun", "", "TOUCH_FIRE", "TOUCH_EXIT", ""});
    // Four weapons give the picks 1, 2 and 3, and the winch adds two buttons, winch and hook. It
    // is the fullest flying set in the table, which makes it a hard case for the placement test.
    S heli = seated("heli", true, 4, true);
    heli.weapons = 4;
    heli.winch = true;
    c.push_back({"helicopter pilot, four weapons and a winch", heli, "heli", "TOUCH_YAW_L,TOUCH_YAW_R", "TOUCH_FIRE",
                 "TOUCH_EXIT,TOUCH_ENGINE,TOUCH_ACRO,TOUCH_RAMP,TOUCH_WINCH,TOUCH_HOOK,TOUCH_FLARES,TOUCH_SWAP", "1,2,3"});
    // With a single weapon there is nothing to choose between, so the pick group is empty although
    // the pilot is armed.
    S one = seated("heli", true, 1, true);
    one.weapons = 1;
    c.push_back({"helicopter with one pilot weapon", one, "heli", "TOUCH_YAW_L,TOUCH_YAW_R", "TOUCH_FIRE",
                 "TOUCH_EXIT,TOUCH_ENGINE,TOUCH_ACRO,TOUCH_RAMP,TOUCH_FLARES", ""});
    // An unarmed plane has an empty main group; its brake sits among the aux buttons, unlike the
    // car's, which is a main button.
    c.push_back({"cargo plane", seated("plane", true, 2), "plane", "TOUCH_YAW_L,TOUCH_YAW_R", "",
                 "TOUCH_EXIT,TOUCH_ENGINE,TOUCH_BRAKE,TOUCH_RAMP,TOUCH_FLARES,TOUCH_SWAP", ""});
    // The launcher flag outranks the "car" kind and brings the attack button and the salvo sizes.
    S rocket = seated("car", true, 1);
    rocket.launcher = true;
    c.push_back({"rocket truck", rocket, "launcher", "", "TOUCH_ATTACK,TOUCH_BRAKE",
                 "TOUCH_EXIT,TOUCH_ENGINE,TOUCH_LIGHTS,TOUCH_SMOKE", "SALVO_1,SALVO_3,SALVO_THIRD,SALVO_ALL"});
    // The row above holds its own copy of the situation, so changing the variable here affects the
    // next row alone. A missile truck keeps the rest of the launcher's buttons but has no salvo
    // sizes.
    rocket.missile = true;
    c.push_back({"missile truck", rocket, "launcher", "", "TOUCH_ATTACK,TOUCH_BRAKE",
                 "TOUCH_EXIT,TOUCH_ENGINE,TOUCH_LIGHTS,TOUCH_SMOKE", ""});
    // An armed tank driver would have many buttons, so the four blank columns show that an open
    // screen overrides the seat.
    S modal = seated("tank", true, 3, true);
    modal.modal = true;
    c.push_back({"a screen open", modal, "modal", "", "", "", ""});
    return c;
}

}  // namespace

TEST(TouchLayout, SituationsGiveTheirButtonSets) {
    for (const SetCase& c : set_cases()) {
        SCOPED_TRACE(c.name);
        const TouchLayout::Context ctx = TouchLayout::context_of(c.s);
        // Both sides are C strings, so the text has to be compared; EXPECT_EQ would compare the
        // pointers.
        EXPECT_STREQ(TouchLayout::name(ctx), c.context);
        const TouchLayout::Layout l = TouchLayout::buttons(ctx, c.s);
        EXPECT_EQ(labels(l.cross), c.cross);
        EXPECT_EQ(labels(l.main), c.main);
        EXPECT_EQ(labels(l.aux), c.aux);
        EXPECT_EQ(labels(l.wpn), c.wpn);
        // The modal case is tested first because its situation is seated as well. On foot the row
        // also has the inventory button, which the seated row lacks.
        EXPECT_EQ(labels(l.top), c.s.modal    ? "TOUCH_CLOSE"
                                 : c.s.seated ? "TOUCH_VIEW,TOUCH_MAP,TOUCH_MENU"
                                              : "TOUCH_VIEW,TOUCH_MAP,TOUCH_INV,TOUCH_MENU");
    }
}

// Every set on a landscape phone, a 1080p screen and a portrait tablet: all on the screen,
// no two discs overlapping (the flying main buttons share one spot on purpose), none of them
// on the lever, and a button centre always hits that very button.
TEST(TouchLayout, EverySetFitsWithoutOverlaps) {
    for (eng::Vec2 size : {eng::Vec2(1280, 720), eng::Vec2(1920, 1080), eng::Vec2(720, 1280)}) {
        for (const SetCase& c : set_cases()) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(int(size.x)) + "x" + std::to_string(int(size.y)));
            const auto ctx = TouchLayout::context_of(c.s);
            TouchLayout::Layout l = TouchLayout::buttons(ctx, c.s);
            TouchLayout::place(l, ctx, size);
            // The lever must appear in the flying contexts and in no other, whatever the screen
            // size.
            EXPECT_EQ(l.has_lever(), TouchLayout::flying(ctx));
            // These pointers lead into the vectors of l, so l must not gain or lose buttons from
            // here on.
            std::vector<const TouchButton*> all;
            for (const auto* g : {&l.cross, &l.main, &l.aux, &l.wpn, &l.top})
                for (const auto& b : *g) all.push_back(&b);
            // In this table only the helicopter and plane rows have cross buttons, so a filled
            // cross stands for the flying layouts, where main buttons share a spot.
            const bool shared = !l.cross.empty();
            for (size_t i = 0; i < all.size(); ++i) {
                const TouchButton& a = *all[i];
                // A radius still at zero would slip through the edge and overlap checks below, so
                // it is ruled out first.
                EXPECT_GT(a.r, 0.0f) << a.label;
                EXPECT_GE(a.pos.x - a.r, 0.0f) << a.label;
                EXPECT_LE(a.pos.x + a.r, size.x) << a.label;
                EXPECT_GE(a.pos.y - a.r, 0.0f) << a.label;
                EXPECT_LE(a.pos.y + a.r, size.y) << a.label;
                if (l.has_lever()) {
                    // Compares the square around the disc with the lever's rectangle. That is a
                    // little stricter than the disc itself, since a square's corner near the lever
                    // already counts as touching.
                    const bool on_lever = a.pos.x + a.r > l.lever_min.x && a.pos.x - a.r < l.lever_max.x &&
                                          a.pos.y + a.r > l.lever_min.y && a.pos.y - a.r < l.lever_max.y;
                    EXPECT_FALSE(on_lever) << a.label;
                }
                // Starting at i + 1 looks at each pair once and never compares a button with
                // itself.
                for (size_t j = i + 1; j < all.size(); ++j) {
                    const TouchButton& b = *all[j];
                    // Since the pointers lead to the real elements, a button belongs to the main
                    // group exactly when its address lies within that vector's storage. Only a
                    // pair with both buttons in it may overlap; a main button against an aux one
                    // is still checked.
                    bool both_main = shared && &a >= l.main.data() && &a < l.main.data() + l.main.size() &&
                                     &b >= l.main.data() && &b < l.main.data() + l.main.size();
                    if (both_main) continue;
                    EXPECT_GT(glm::length(a.pos - b.pos), a.r + b.r) << a.label << " and " << b.label;
                }
            }
        }
    }
}

TEST(TouchLayout, ColumnsHitsAndFirstGroupWins) {
    const eng::Vec2 size(1280, 720);
    const float u = TouchLayout::unit(size);
    // Runs the same three steps as the overlay test above: choose the context, collect the
    // buttons, then give them positions. Hits can be looked up only after the last step.
    auto placed = [&](const S& s) {
        auto ctx = TouchLayout::context_of(s);
        auto l = TouchLayout::buttons(ctx, s);
        TouchLayout::place(l, ctx, size);
        return l;
    };
    // On a screen 7 units high an aux column holds 3 in a car, a row of 1 while flying.
    auto car = placed(seated("car", true, 4));
    // The driver's five aux buttons fill one column with indices 0 to 2 and start the next with 3
    // and 4. So 2 shares its x with 0, and 3 shares its y with 0. The size is asserted because the
    // lines below index up to 3.
    ASSERT_EQ(car.aux.size(), 5u);
    EXPECT_FLOAT_EQ(car.aux[2].pos.x, car.aux[0].pos.x);
    EXPECT_FLOAT_EQ(car.aux[3].pos.y, car.aux[0].pos.y);
    EXPECT_NEAR(car.aux[3].pos.x, size.x - 1.55f * u, 1e-3f);
    S heli = seated("heli", true, 2, true);
    auto fly = placed(heli);
    for (const auto& b : fly.aux) EXPECT_FLOAT_EQ(b.pos.y, fly.aux[0].pos.y) << b.label;
    // A point hits within 1.15 r of the centre and not beyond.
    const TouchButton& brake = car.main[0];
    struct Hit {
        eng::Vec2 p;
        bool hits;
    };
    // The two offsets lie on either side of the 1.15 limit: 1.1 r still hits, 1.2 r misses.
    for (const Hit& h : {Hit{brake.pos, true}, Hit{brake.pos + eng::Vec2(1.1f * brake.r, 0), true},
                         Hit{brake.pos + eng::Vec2(0, -1.2f * brake.r), false}}) {
        const auto r = TouchLayout::hit(car, h.p);
        // The expected miss also holds if the point lands on some other button; what counts is
        // that it is not main button 0.
        EXPECT_EQ(r.valid() && r.group == TouchLayout::Group::Main && r.index == 0, h.hits) << h.p.x << "," << h.p.y;
    }
    // Flying, the main buttons share one spot: the first of them takes the finger.
    heli.armed = true;
    // A helicopter's set has one main button, so it is doubled to get two on one spot. The copy
    // goes in before place(), which then gives both their positions.
    auto two = TouchLayout::buttons(TouchLayout::Context::Heli, heli);
    two.main.push_back(two.main[0]);
    TouchLayout::place(two, TouchLayout::Context::Heli, size);
    // The finger goes to the centre of the second button, yet the answer must be index 0, because
    // the search ends at the first match in the group.
    const auto r = TouchLayout::hit(two, two.main[1].pos);
    EXPECT_EQ(r.group, TouchLayout::Group::Main);
    EXPECT_EQ(r.index, 0);
}

TEST(TouchLayout, StickAndLeverArithmetic) {
    const float u = 100.0f, R = TouchLayout::STICK_R * u;
    struct Stick {
        eng::Vec2 d;
        bool flying;
        eng::Vec2 v;
    };
    // Screen y grows downwards, so a push up is negative. Walking keeps that sign and flying turns
    // it round. A push of 3 R is cut to length 1, and half of R gives 0.5, so no dead zone is
    // applied at this stage.
    for (const Stick& c : {Stick{{0, -R}, false, {0, -1}}, Stick{{0, -3 * R}, false, {0, -1}},
                           Stick{{0, -R}, true, {0, 1}}, Stick{{0.5f * R, 0}, false, {0.5f, 0}}}) {
        const eng::Vec2 v = TouchLayout::stick(eng::Vec2(200, 300) + c.d, eng::Vec2(200, 300), u, c.flying);
        EXPECT_NEAR(v.x, c.v.x, 1e-5f);
        EXPECT_NEAR(v.y, c.v.y, 1e-5f);
    }
    struct Band {
        float s, k;
    };
    // The dead zone ends at 0.12 and the rest is stretched to reach 1 again: 0.56 gives (0.56 -
    // 0.12) / 0.88 = 0.5. Without the stretch, the strength would jump as the finger leaves the
    // dead zone.
    for (const Band& b : {Band{0.0f, 0.0f}, Band{0.12f, 0.0f}, Band{0.56f, 0.5f}, Band{1.0f, 1.0f}})
        EXPECT_NEAR(TouchLayout::strength(b.s), b.k, 1e-5f) << b.s;

    TouchLayout::Layout l;
    TouchLayout::place(l, TouchLayout::Context::Heli, eng::Vec2(1280, 720));  // no cross: no lever
    EXPECT_FALSE(l.has_lever());
    // A lever set by hand, 200 pixels tall from y 100 to y 300, keeps the sums below independent
    // of the placement rules.
    l.lever_min = eng::Vec2(0, 100);
    l.lever_max = eng::Vec2(50, 300);
    // Fraction 0 is the bottom at y 300 and 1 the top at y 100; -1 gives y 500, well below the
    // lever, to try the clamp.
    auto at = [&](float f) { return 300.0f - 200.0f * f; };  // the height of a fraction up the lever
    struct Lever {
        TouchLayout::Context c;
        float f, v;
    };
    using Ctx = TouchLayout::Context;
    // The helicopter runs from -1 to 1, so 0.75 gives 0.5, and 0.52, which would be 0.04, rests at
    // 0. The plane runs from -0.2 to 1: half way is -0.2 + 1.2 * 0.5 = 0.4. Near its zero the
    // value snaps: 0.15 would be -0.02 but gives the full -0.2, and 0.18 would be 0.016 but gives
    // 0.
    for (const Lever& c : {Lever{Ctx::Heli, 0.0f, -1.0f}, Lever{Ctx::Heli, 1.0f, 1.0f}, Lever{Ctx::Heli, 0.52f, 0.0f},
                           Lever{Ctx::Heli, 0.75f, 0.5f}, Lever{Ctx::Heli, -1.0f, -1.0f},
                           Lever{Ctx::Plane, 0.0f, -0.2f}, Lever{Ctx::Plane, 0.15f, -0.2f},
                           Lever{Ctx::Plane, 0.18f, 0.0f}, Lever{Ctx::Plane, 0.5f, 0.4f},
                           Lever{Ctx::Plane, 1.0f, 1.0f}}) {
        EXPECT_NEAR(TouchLayout::lever_value(c.c, at(c.f), l), c.v, 1e-4f)
            << TouchLayout::name(c.c) << " at " << c.f;
    }
    // A position that is not a number must come out as 0. A NaN passed through would fail here,
    // since it equals nothing.
    EXPECT_EQ(TouchLayout::lever_value(Ctx::Plane, std::nanf(""), l), 0.0f);
}

// ---- fingers through the input map ----

namespace {

// Feeds SDL events to a real input map with the overlay in the tree, and records what the overlay
// leaves over. Members are destroyed in reverse order, so the list declared before the tree is
// still there while the tree and its handler go.
struct Fingers : ::testing::Test {
    std::vector<eng::InputEvent> below;  // what reached a screen under the overlay (outlives the tree)
    eng::SceneTree tree;
    eng::InputMap* map = nullptr;
    game::InputActions* actions = nullptr;
    game::TouchControls* touch = nullptr;
    float u = 0.0f;

    // The size override has to be set before the unit is worked out and before the first update,
    // which builds the layout that button() and the fingers rely on.
    void SetUp() override {
        eng::Log::set_console(false);
        map = eng::InputMap::install(tree);
        actions = game::InputActions::install(tree);
        actions->touch = true;
        touch = tree.root()->add<game::TouchControls>();
        touch->size_override = eng::Vec2(1280, 720);
        u = TouchLayout::unit(touch->size_override);
        // Returning false leaves the event unclaimed, so the recorder watches without changing
        // what happens to it.
        map->add_handler(nullptr, [this](const eng::InputEvent& e) {
            below.push_back(e);
            return false;
        });
        touch->update();
    }
    // The console switch is global to the process, so it is turned back on for the tests that run
    // after this one.
    void TearDown() override { eng::Log::set_console(true); }

    // SDL gives finger positions as fractions of the window, so layout pixels are divided by 1280
    // and 720. These must match size_override, or the fingers would land beside the buttons.
    void finger(Uint32 type, int64_t id, eng::Vec2 p) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.touchId = 7;
        e.tfinger.fingerId = id;
        e.tfinger.x = p.x / 1280.0f;
        e.tfinger.y = p.y / 720.0f;
        map->handle_event(e);
    }
    void down(int64_t id, eng::Vec2 p) { finger(SDL_FINGERDOWN, id, p); }
    void move(int64_t id, eng::Vec2 p) { finger(SDL_FINGERMOTION, id, p); }
    void up(int64_t id, eng::Vec2 p) { finger(SDL_FINGERUP, id, p); }
    // Mouse events carry whole pixels, not fractions. The which field tells a real mouse from the
    // pointer events SDL makes out of touches.
    void mouse(bool pressed, eng::Vec2 p, Uint32 which) {
        SDL_Event e{};
        e.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = int(p.x);
        e.button.y = int(p.y);
        e.button.which = which;
        map->handle_event(e);
    }
    // Returns a reference into the live layout, so take a copy of the position before anything
    // rebuilds it. Cross and weapon buttons are not searched. An unknown label fails the test but
    // still returns a blank button, so the caller can run on.
    const TouchButton& button(const std::string& label) {
        for (const auto* g : {&touch->layout().main, &touch->layout().aux, &touch->layout().top})
            for (const auto& b : *g)
                if (b.label == label) return b;
        ADD_FAILURE() << "no button " << label;
        static TouchButton none;
        return none;
    }
    // Reads the overlay's own record of held actions, which the tests compare with what the input
    // map reports.
    float held(const char* a) const { return float(actions->touch_held.get(a).as_float()); }
    // Counts from the last below.clear(), so a test clears the list before the events it wants to
    // count.
    int seen(eng::InputEvent::Type t) const {
        int n = 0;
        for (const auto& e : below) n += e.type == t;
        return n;
    }
};

}  // namespace

TEST_F(Fingers, StickAndLookAtOnceThenLetGo) {
    const eng::Vec2 c(300, 500);
    down(11, c);
    EXPECT_EQ(map->action_strength("move_forward"), 0.0f) << "the stick lands at rest";
    struct Push {
        eng::Vec2 d;
        float fwd, right;
        bool sprint;
    };
    const float R = TouchLayout::STICK_R * u;
    // The strengths follow the dead zone: 0.1 R is inside it and gives 0, 0.56 R gives 0.5, and 2
    // R is held at 1. Sprint comes with the full forward push and must vanish again on the weaker
    // ones in between.
    for (const Push& p : {Push{{0, -R}, 1.0f, 0.0f, true}, Push{{0, -0.1f * R}, 0.0f, 0.0f, false},
                          Push{{0.56f * R, 0}, 0.0f, 0.5f, false}, Push{{0, -2 * R}, 1.0f, 0.0f, true}}) {
        move(11, c + p.d);
        // The same push is read in three ways, from the map, from the overlay's record and as an
        // axis, and they have to agree.
        EXPECT_NEAR(map->action_strength("move_forward"), p.fwd, 1e-4f) << p.d.x << "," << p.d.y;
        EXPECT_NEAR(held("move_forward"), p.fwd, 1e-4f);
        EXPECT_NEAR(map->action_strength("move_right"), p.right, 1e-4f);
        EXPECT_NEAR(actions->axis("move_left", "move_right"), p.right, 1e-4f);
        EXPECT_EQ(actions->touch_held.has("sprint"), p.sprint);
    }
    // A second finger on the right looks while the stick still walks; a third does nothing.
    down(12, eng::Vec2(900, 300));
    move(12, eng::Vec2(930, 290));
    down(13, eng::Vec2(1000, 200));
    move(13, eng::Vec2(1100, 100));
    // The look adds up finger 12's pixels, 930 - 900 = 30 and 290 - 300 = -10. Finger 13 moved 100
    // pixels each way meanwhile and must leave no trace.
    EXPECT_FLOAT_EQ(actions->touch_look.x, 30.0f);
    EXPECT_FLOAT_EQ(actions->touch_look.y, -10.0f);
    EXPECT_NEAR(map->action_strength("move_forward"), 1.0f, 1e-4f);
    up(11, c);
    EXPECT_EQ(map->action_strength("move_forward"), 0.0f);
    EXPECT_FALSE(map->is_action_pressed("move_forward"));
    // Letting go removes the entries; a strength of 0 left in the record would still fail has().
    EXPECT_FALSE(actions->touch_held.has("move_forward"));
    EXPECT_FALSE(actions->touch_held.has("sprint"));
    // The look finger stays; once it is up, the third one is still nobody.
    move(12, eng::Vec2(940, 290));
    up(12, eng::Vec2(940, 290));
    move(13, eng::Vec2(1200, 50));
    // 30 from before plus the last 10 of finger 12. Had finger 13 taken over the look, its move
    // from 1100 to 1200 would show here as well.
    EXPECT_FLOAT_EQ(actions->touch_look.x, 40.0f);
    EXPECT_EQ(seen(eng::InputEvent::Type::TouchDown) + seen(eng::InputEvent::Type::TouchMove), 0)
        << "fingers in play reach no screen";
}

TEST_F(Fingers, ButtonsPressActionsKeysAndTheTrigger) {
    struct Case {
        const char* label;
        // A function rather than a value, because the same question is asked while the finger is
        // down and again after it lifts.
        std::function<bool()> on;
    };
    // Covers the different routes a button can take: the trigger's own flag, a named action with
    // its held strength, and a plain key.
    const Case cases[] = {
        {"TOUCH_FIRE", [&] { return actions->touch_fire && actions->fire_held(); }},
        {"TOUCH_JUMP", [&] { return map->is_action_pressed("jump") && held("jump") == 1.0f; }},
        {"TOUCH_RELOAD", [&] { return map->is_key_pressed(SDL_SCANCODE_R); }},
        {"TOUCH_MENU", [&] { return map->is_action_pressed("settings"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The position is copied, so the later events do not depend on a reference into the
        // layout.
        const eng::Vec2 p = button(c.label).pos;
        below.clear();
        down(21, p);
        EXPECT_TRUE(c.on());
        EXPECT_TRUE(button(c.label).on);
        // The finger slides a little before it lifts; the button must still be released by that
        // same finger.
        move(21, p + eng::Vec2(5, 5));
        up(21, p + eng::Vec2(5, 5));
        EXPECT_FALSE(c.on());
        EXPECT_FALSE(button(c.label).on);
        const bool fired = button(c.label).kind == TouchButton::Kind::Fire;
        const int fed = seen(eng::InputEvent::Type::Action) + seen(eng::InputEvent::Type::Key);
        // The trigger only sets its flag and sends nothing on, so it counts 0. The others send one
        // press and one release, which makes 2.
        EXPECT_EQ(fed, fired ? 0 : 2) << "a press and a release, as if real";
    }
    // Two buttons at once with the stick: each finger holds its own.
    down(31, eng::Vec2(300, 500));
    move(31, eng::Vec2(300, 500 - 2 * u));
    down(32, button("TOUCH_FIRE").pos);
    down(33, button("TOUCH_JUMP").pos);
    EXPECT_TRUE(actions->touch_fire);
    EXPECT_TRUE(map->is_action_pressed("jump"));
    EXPECT_GT(map->action_strength("move_forward"), 0.9f);
    // Lifting the trigger finger must not release the jump, which belongs to finger 33.
    up(32, button("TOUCH_FIRE").pos);
    EXPECT_FALSE(actions->touch_fire);
    EXPECT_TRUE(map->is_action_pressed("jump"));
}

// A screen takes every finger that misses the close button; the stick that walked lets go,
// and a button held when the screen opened is released by the rebuild.
TEST_F(Fingers, AnOpenScreenTakesTheFingers) {
    down(41, eng::Vec2(300, 500));
    move(41, eng::Vec2(300, 500 - 2 * u));
    down(42, button("TOUCH_FIRE").pos);
    ASSERT_TRUE(actions->touch_fire);
    actions->modal.open(nullptr);
    // The overlay notices the open screen during its update, and this is where the held stick and
    // trigger are let go. The checks below depend on this call.
    touch->update();
    EXPECT_EQ(touch->context(), TouchLayout::Context::Modal);
    EXPECT_FALSE(actions->touch_fire);
    EXPECT_FALSE(map->is_action_pressed("move_forward"));
    EXPECT_TRUE(actions->touch_held.as_dict().empty());
    below.clear();
    move(41, eng::Vec2(320, 300));  // the old stick finger is the screen's now
    EXPECT_FALSE(map->is_action_pressed("move_forward"));
    down(43, eng::Vec2(640, 360));
    move(43, eng::Vec2(660, 380));
    up(43, eng::Vec2(660, 380));
    EXPECT_EQ(seen(eng::InputEvent::Type::TouchDown), 1);
    // One move is finger 43's and the other comes from finger 41, which was the stick before the
    // screen opened. Finger 41 went down earlier and never lifts, so there is a single down and a
    // single up.
    EXPECT_EQ(seen(eng::InputEvent::Type::TouchMove), 2);
    EXPECT_EQ(seen(eng::InputEvent::Type::TouchUp), 1);
    // The close button presses "pause" for the screens.
    below.clear();
    const eng::Vec2 close = touch->layout().top.at(0).pos;
    down(44, close);
    // Exactly one event: the action arrives, and the touch on the button does not come along with
    // it. The assert also guards the index below.
    ASSERT_EQ(below.size(), 1u);
    EXPECT_EQ(below[0].type, eng::InputEvent::Type::Action);
    EXPECT_EQ(below[0].action, "pause");
    EXPECT_TRUE(below[0].pressed);
    up(44, close);
    actions->modal.clear();
}

// SDL's mouse events made from touches never double a finger the overlay took; in an open
// screen they reach it, unless the finger is on the close button. With the mouse standing in
// for a finger, its left button is that finger.
TEST_F(Fingers, PointerMirrorsOfFingers) {
    // The id SDL puts on mouse events that it makes from touches.
    const Uint32 SYNTH = SDL_TOUCH_MOUSEID;
    struct Case {
        const char* name;
        bool modal, stand_in;
        Uint32 which;
        bool at_close;
        int clicks_below;
    };
    // The last number counts mouse button events that get past the overlay: 2 is a press and its
    // release, 0 means both were swallowed.
    for (const Case& c : {Case{"touch in play", false, false, SYNTH, false, 0},
                          Case{"touch in a screen", true, false, SYNTH, false, 2},
                          Case{"touch on the close button", true, false, SYNTH, true, 0},
                          Case{"a real mouse in play", false, false, 0, false, 2},
                          Case{"the mouse as a finger in play", false, true, 0, false, 0},
                          Case{"the mouse as a finger in a screen", true, true, 0, false, 2}}) {
        SCOPED_TRACE(c.name);
        if (c.modal) actions->modal.open(nullptr);
        map->set_emulate_touch_from_mouse(c.stand_in);
        // Runs after the screen is opened or left closed, so the layout fits the case; the close
        // button's position is read from it on the next line.
        touch->update();
        const eng::Vec2 p = c.at_close ? touch->layout().top.at(0).pos : eng::Vec2(300, 500);
        below.clear();
        // The mouse press comes before its finger, so the overlay has to judge the copy by its id
        // and position, without a finger already known to it.
        mouse(true, p, c.which);
        if (c.which == SYNTH) down(51, p);
        // In play the left button has become a finger: the map counts one touch, and the overlay
        // has taken it, so no touch reaches the screens below.
        if (c.stand_in && !c.modal) {
            EXPECT_EQ(map->touch_count(), 1);
            EXPECT_EQ(seen(eng::InputEvent::Type::TouchDown), 0) << "the stick took it";
        }
        mouse(false, p, c.which);
        if (c.which == SYNTH) up(51, p);
        EXPECT_EQ(seen(eng::InputEvent::Type::MouseButton), c.clicks_below);
        // Closes the screen opened for this case, so the next one starts in play unless it opens
        // its own.
        actions->modal.clear();
    }
}
