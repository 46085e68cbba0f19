#pragma once
// The bot brain as it stands now: it keeps every bot's set-up, orders and states and the path
// grid's areas with their obstacle boxes, and each step lets the live bodies it simulates
// settle on the ground, standing where they are and facing their yaw. Sight, decisions and
// walking come later behind the same interface.
#include <vector>

#include "engine/core/node_ref.h"
#include "native/bots/bot_brain.h"

namespace native {

class BotHive : public BotBrain {
public:
    static constexpr float GRAVITY = 9.8f;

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
    };
    struct NavBox {
        eng::Transform xf;
        eng::Vec3 half{0.0f};
    };
    struct NavArea {
        NavRect rect;
        float cell = 1.0f;
        std::vector<NavBox> boxes;
    };

    explicit BotHive(std::string name = "Hive");

    int add_bot(eng::CharacterBody* body, int side) override;
    int bot_count() const override { return int(_bots.size()); }
    void set_home(int id, const eng::Vec3& p) override;
    void set_skill(int id, float skill) override;
    void set_yaw(int id, float yaw) override;
    void set_role(int id, int role) override;
    void set_weapon(int id, const HiveWeapon& w) override;
    void set_grenades(int id, int n) override;
    void set_binoculars(int id, bool on) override;

    void nav_clear() override;
    int nav_add_area(const NavRect& rect, float cell) override;
    void nav_add_box(int area, const eng::Transform& xf, const eng::Vec3& half) override;
    void nav_finish() override;

    void set_order(int id, int type, const std::vector<eng::Vec3>& points, float radius) override;
    int get_order(int id) const override;
    void set_down(int id, bool down) override;
    void set_alive(int id, bool alive) override;
    void set_local(int id, bool local) override;
    void notify_hit(int id, const eng::Vec3& from) override;

    void step(float dt) override;
    std::vector<HiveEvent> take_events() override;
    HivePose get_pose(int id) const override;
    std::vector<eng::Vec3> get_spotted(int side) const override;

    // What the brain holds (tests and the log).
    const Bot* bot(int id) const;
    const std::vector<NavArea>& nav_areas() const { return _areas; }
    bool nav_finished() const { return _nav_done; }

private:
    Bot* at(int id);
    std::vector<Bot> _bots;
    std::vector<NavArea> _areas;
    bool _nav_done = false;
    std::vector<HiveEvent> _events;
};

}  // namespace native
