#pragma once
// The bot brain of the squads on foot. It keeps every bot's set-up, order and states; builds a
// tiled navigation mesh over the areas of the path grid (the ground less the obstacle boxes);
// and each step lets the bots look for enemies through one batch of rays, decide what their
// order and the fight ask of them (walk, stand guard, go round a patrol, shoot, throw, reload,
// revive a comrade, run to a tree or bush that stands between them and the enemy), and walk the
// crowd of bodies along the mesh. Driving and flying are not its business yet.
#include <chrono>
#include <memory>
#include <vector>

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
        bool down = false, alive = true, local = true;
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

    void set_actors(const std::vector<HiveActor>& rows) override;
    void step(float dt) override;
    void take_events(std::vector<HiveEvent>& out) override;
    HivePose get_pose(int id) const override;
    std::vector<eng::Vec3> get_spotted(int side) const override;
    std::vector<eng::Vec3> get_path(int id) const override;
    int get_mode(int id) const override;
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
