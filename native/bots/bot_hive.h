#pragma once
// The bot brain of the squads on foot. It keeps every bot's set-up, order and states; builds a
// tiled navigation mesh over the areas of the path grid (the ground less the obstacle boxes);
// and each step lets the bots look for enemies through one batch of rays, decide what their
// order and the fight ask of them (walk, stand guard, go round a patrol, shoot, throw, reload,
// revive a comrade, run to a tree or bush that stands between them and the enemy), and walk the
// crowd of bodies along the mesh. Bots at the wheel of a ground vehicle get throttle, steering
// and brake along the mesh; pilots fly helicopters and the plane to their move point on their
// own (bot_hive_flight.cpp).
#include <chrono>
#include <memory>
#include <vector>

#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "engine/physics/physics_world.h"
#include "native/bots/bot_brain.h"
#include "native/bots/bot_nav_mesh.h"
#include "native/vegetation/veg_cover.h"

class dtCrowd;

namespace native {

class BotHive : public BotBrain {
public:
    static constexpr float GRAVITY = 9.8f;
    static constexpr float WALK_SPEED = 3.5f;
    static constexpr float ARRIVE = 1.0f;          // a walk ends this near its goal
    static constexpr int SIGHT_EVERY = 10;         // ticks between two looks of one bot
    static constexpr int SIGHT_RAYS = 4;           // nearest candidates a look tests
    static constexpr float LOST_AFTER = 0.6f;      // s without a sighting: out of sight
    static constexpr float GRENADE_MIN = 8.0f, GRENADE_MAX = 35.0f;
    static constexpr float REVIVE_REACH = 1.6f;
    static constexpr float REVIVE_SEEK = 60.0f;    // a medic goes to the downed this near
    static constexpr uint32_t SIGHT_MASK = 1 | 4;  // the static world and vehicles block sight
    // Driving: the fastest a bot takes a vehicle, how it eases into a stop, how far it keeps
    // from a corner of its route, when it takes the next point, and how it frees itself.
    static constexpr float DRIVE_TOP = 16.0f;
    static constexpr float DRIVE_DECEL = 3.0f;
    static constexpr float DRIVE_STOP = 8.0f;      // the most it stops short of its point
    static constexpr float CORNER_PAD = 3.5f;
    static constexpr float WAYPOINT_REACH = 6.0f;
    static constexpr float REPLAN_EVERY = 3.0f;
    static constexpr float EDGE_IN = 3.0f;  // a way out of the grid leaves it this far inside its edge
    static constexpr float STUCK_AFTER = 2.0f, BACK_FOR = 1.5f, DETOUR = 10.0f;
    static constexpr float GUN_RANGE = 1200.0f;  // a mounted gun reaches this far
    // Helicopters: cruise height over the ground and speed, the braking they plan with, how
    // near the point they set down, and where an attack helicopter holds off its target.
    static constexpr float HELI_AGL = 70.0f, HELI_SPEED = 40.0f, HELI_DECEL = 2.0f;
    static constexpr float HELI_LIFT_OFF = 15.0f;  // straight up this far before it leaves
    static constexpr float HELI_LAND = 12.0f;
    static constexpr float ATTACK_HOLD = 600.0f;
    // The plane: its height over the runway on the run and the way back, the speeds it
    // flies and lands at, the point its drop counts from, and its final approach.
    static constexpr float PLANE_ALT = 250.0f, PLANE_SPEED = 80.0f, PLANE_ROTATE = 56.0f, PLANE_FINAL_SPEED = 58.0f;
    static constexpr float DROP_NEAR = 120.0f;
    static constexpr float CHUTE_SINK = 4.5f, CHUTE_GLIDE = 5.0f;  // m/s under a canopy
    static constexpr float APPROACH = 3000.0f, GLIDE = 0.06f;  // m before the threshold, slope

    // How far a pilot's flight has got (get_air_phase).
    enum AirPhase : int {
        AIR_IDLE = 0, AIR_TAKE_OFF, AIR_CRUISE, AIR_DESCEND, AIR_LANDED, AIR_FIGHT,
        AIR_ROLL, AIR_CLIMB, AIR_RUN, AIR_RETURN, AIR_FINAL, AIR_ROLLOUT, AIR_PARKED, AIR_TAXI
    };
    static constexpr float COVER_SEEK = 25.0f;     // plants this near are worth running to
    static constexpr float COVER_REACH = 0.7f;     // in cover this near its spot
    static constexpr float COVER_HOLD = 8.0f;      // s a bot stays in cover after the last threat
    static constexpr float COVER_GIVE_UP = 12.0f;  // s to get there before it looks elsewhere

    // What a bot is doing (get_mode).
    enum Mode : int { MODE_IDLE = 0, MODE_WALK, MODE_FIGHT, MODE_REVIVE, MODE_DOWN, MODE_DEAD, MODE_REMOTE, MODE_COVER };

    struct Bot {
        eng::NodeRef<eng::CharacterBody> body;
        int side = 0;
        eng::Vec3 home{0.0f};
        float skill = 1.0f, yaw = 0.0f;
        int role = ROLE_RIFLE;
        HiveWeapon weapon;
        int grenades = 0;
        bool binoculars = false;
        int order = ORDER_WAIT;
        std::vector<eng::Vec3> order_points;
        float order_radius = 0.0f;
        bool down = false, alive = true, local = true, chute = false;
        eng::Vec3 hit_from{0.0f};

        // What the brain works with from tick to tick.
        eng::Vec3 pos{0.0f};
        int agent = -1;  // in the crowd
        eng::Vec3 goal{0.0f};
        bool has_goal = false, goal_sent = false;
        int patrol = 0;  // the patrol point walked to
        int target_kind = 0, target_ref = 0;  // 0 none, 1 a bot (its id), 2 an actor (its key)
        eng::Vec3 target_pos{0.0f};
        float target_height = 1.3f;
        uint64_t target_skip = 0;  // the vehicle a ray to the target passes through
        bool target_vehicle = false;
        float seen_t = -1e9f, hit_t = -1e9f;
        float aim_t = 0.0f, shot_t = 0.0f, reload_t = 0.0f, grenade_t = 0.0f, revive_t = 0.0f;
        int burst = 0, mag = 30;
        bool look_now = false;
        // The plant it takes cover by, against a threat from cover_from; where it crouches.
        bool cover = false, cover_in = false;
        eng::Vec3 cover_pos{0.0f}, cover_from{0.0f};
        eng::Vec2 cover_plant{0.0f};
        float cover_t = 0.0f, cover_search_t = 0.0f;
        int mode = MODE_IDLE;
        HivePose pose;
        uint32_t rng = 1;

        // In a vehicle: its seat's duties, the driver's route and inputs, the gunner's aim.
        eng::NodeRef<eng::Node3D> vehicle;
        bool in_vehicle = false, drives = false, shoots = false;
        HiveDrive drive;
        bool fire = false;
        eng::Vec3 aim{0.0f};
        std::vector<eng::Vec3> route;
        size_t route_at = 0;
        eng::Vec3 route_goal{1e30f};
        float route_t = 0.0f, stuck_t = 0.0f, back_t = 0.0f, speed = 0.0f;
        int detours = 0;
        eng::Vec3 vehicle_was{1e30f};

        // A pilot: what it flies, its runway, how far the flight has got, and the plane's run.
        int air = AIR_NONE;
        eng::Vec3 runway{0.0f}, runway_dir{0.0f, 0.0f, -1.0f};
        float runway_len = 0.0f;
        int phase = AIR_IDLE;
        float phase_t = 0.0f;
        bool dropped = false, parked = false;
        eng::Vec3 drop_at{1e30f}, land_dir{0.0f, 0.0f, 1.0f};
        float drop_best = 1e30f;
        float ground_h = 3.0f;  // the plane's centre over the runway when it stands
    };
    struct NavArea {
        NavRect rect;
        float cell = 1.0f;
        std::vector<NavBox> boxes;
    };

    explicit BotHive(std::string name = "Hive");
    ~BotHive() override;

    int add_bot(eng::CharacterBody* body, int side) override;
    int bot_count() const override { return int(_bots.size()); }
    void set_home(int id, const eng::Vec3& p) override;
    void set_skill(int id, float skill) override;
    void set_yaw(int id, float yaw) override;
    void set_role(int id, int role) override;
    void set_weapon(int id, const HiveWeapon& w) override;
    void set_grenades(int id, int n) override;
    void set_binoculars(int id, bool on) override;
    void set_cover(std::shared_ptr<const VegScatter> scatter) override;

    void nav_clear() override;
    int nav_add_area(const NavRect& rect, float cell) override;
    void nav_add_box(int area, const eng::Transform& xf, const eng::Vec3& half) override;
    void nav_finish() override;
    void nav_replace(int area, const NavRect& region, const std::vector<NavBox>& boxes) override;

    void set_order(int id, int type, const std::vector<eng::Vec3>& points, float radius) override;
    int get_order(int id) const override;
    void set_down(int id, bool down) override;
    void set_alive(int id, bool alive) override;
    void set_local(int id, bool local) override;
    void notify_hit(int id, const eng::Vec3& from) override;

    void set_vehicle(int id, eng::Node3D* vehicle, bool drives, bool shoots) override;
    void set_chute(int id, bool on) override;
    void set_air(int id, int mode, const eng::Vec3& runway, const eng::Vec3& dir, float length) override;
    HiveDrive get_drive(int id) const override;
    bool wants_fire(int id) const override;
    eng::Vec3 get_aim(int id) const override;
    void set_actors(const std::vector<HiveActor>& rows) override;
    void step(float dt) override;
    void take_events(std::vector<HiveEvent>& out) override;
    HivePose get_pose(int id) const override;
    std::vector<eng::Vec3> get_spotted(int side) const override;
    std::vector<eng::Vec3> get_path(int id) const override;
    int get_mode(int id) const override;
    int get_air_phase(int id) const override;
    HiveStats take_stats() override;

    // What the brain holds (tests, the log, the bench).
    const Bot* bot(int id) const;
    const std::vector<NavArea>& nav_areas() const { return _areas; }
    bool nav_finished() const { return _nav_done; }
    const BotNavMesh& nav() const { return _nav; }
    double nav_build_ms() const { return _nav_ms; }

private:
    // One enemy candidate of this tick: a bot or an actor.
    struct Seen {
        eng::Vec3 pos{0.0f};
        float height = 1.3f;
        int side = -1, kind = 0, ref = 0;
        uint64_t skip = 0;
        bool vehicle = false;
    };

    Bot* at(int id);
    void gather();
    void sight();
    void decide(Bot& b, int id, float dt);
    void fight(Bot& b, int id, float dt);
    void walk(float dt);
    void sink(Bot& b, int id, float dt);
    void ride(Bot& b, int id, float dt);
    void steer(Bot& b, float dt);
    void fly_heli(Bot& b, float dt);
    void fly_plane(Bot& b, int id, float dt);
    void plan_route(Bot& b, const eng::Vec3& from, const eng::Vec3& to);
    void set_goal(Bot& b, const eng::Vec3& g);
    void clear_goal(Bot& b);
    bool follow_target(Bot& b);
    // Walking to cover against a threat: true while on its way there.
    bool take_cover(Bot& b, int id, const eng::Vec3& threat);
    bool pick_cover(Bot& b, int id, const eng::Vec3& threat);
    void drop_cover(Bot& b);
    void emit(const char* kind, int bot, const eng::Vec3* a = nullptr, const eng::Vec3* c = nullptr, int other = -1);
    float rand01(Bot& b);
    eng::Vec3 eye_of(const Bot& b) const;
    void ensure_crowd();
    eng::PhysicsWorld* physics() const;

    std::vector<Bot> _bots;
    std::vector<NavArea> _areas;
    bool _nav_done = false;
    double _nav_ms = 0.0;
    BotNavMesh _nav;
    dtCrowd* _crowd = nullptr;
    int _crowd_cap = 0;
    std::vector<HiveEvent> _events;
    std::vector<HiveActor> _actors;
    std::vector<Seen> _seen;
    std::shared_ptr<const VegScatter> _cover;
    std::vector<VegCover::Spot> _spots;
    std::vector<eng::RaySegment> _rays;
    std::vector<eng::RayHit> _hits;
    std::vector<int> _ray_bot, _ray_seen;
    uint64_t _tick = 0;
    float _time = 0.0f;
    HiveStats _stats;
};

}  // namespace native
