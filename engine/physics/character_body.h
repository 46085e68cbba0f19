#pragma once
// A body moved by game code with move_and_slide: convex sweeps of its first convex shape, with
// floor snap, a floor angle limit, step-up onto ledges, sliding along walls, and moving floors.
// It pushes rigid bodies like an animatable body; nothing pushes it but its own moves.
#include <optional>
#include <vector>

#include "engine/physics/collision_object.h"

namespace eng {

struct SlideCollision {
    Vec3 point{0.0f};
    Vec3 normal{0.0f};
    CollisionObject* collider = nullptr;  // valid for this tick only
    uint64_t collider_id = 0;
    int shape = -1;
    Vec3 collider_velocity{0.0f};         // at the point
    Vec3 travel{0.0f};                    // motion done before the touch
    Vec3 remainder{0.0f};                 // motion left at the touch
};

class CharacterBody : public CollisionObject {
public:
    // What a character keeps of a moving floor's velocity when it leaves it.
    enum class PlatformOnLeave { AddVelocity, AddUpwardVelocity, DoNothing };

    explicit CharacterBody(std::string name = {});

    Vec3 velocity{0.0f};
    Vec3 up_direction{0.0f, 1.0f, 0.0f};
    float floor_max_angle = 0.785398f;  // steeper surfaces are walls
    float floor_snap_length = 0.1f;     // kept on the floor over small drops while walking
    float max_step_height = 0.0f;       // ledges up to this high are stepped onto
    float safe_margin = 0.02f;          // gap kept to surfaces
    int max_slides = 4;
    bool floor_stop_on_slope = true;    // standing on a slope does not slide down it
    bool floor_constant_speed = false;  // walking up a slope keeps the horizontal speed
    PlatformOnLeave platform_on_leave = PlatformOnLeave::AddVelocity;
    uint32_t platform_floor_layers = 0xFFFFFFFFu;  // floors on these layers carry the character

    // Moves by velocity over one physics tick (or delta), sliding; velocity loses what the
    // surfaces took. Returns true if it touched anything.
    bool move_and_slide(double delta = 1.0 / 60.0);
    // Would moving from `from` by motion touch something? The first touch, if so.
    std::optional<SlideCollision> test_move(const Transform& from, const Vec3& motion) const;

    bool is_on_floor() const { return _on_floor; }
    bool is_on_wall() const { return _on_wall; }
    bool is_on_ceiling() const { return _on_ceiling; }
    bool is_on_floor_only() const { return _on_floor && !_on_wall && !_on_ceiling; }
    Vec3 floor_normal() const { return _floor_normal; }
    Vec3 wall_normal() const { return _wall_normal; }
    float floor_angle() const;
    // The velocity of the floor under the character (moving platforms), zero on still ground.
    Vec3 platform_velocity() const { return _platform_velocity; }
    CollisionObject* floor_collider() const;
    // The motion actually done in the last move, over its delta.
    Vec3 real_velocity() const { return _real_velocity; }
    Vec3 position_delta() const { return _last_motion; }
    const std::vector<SlideCollision>& last_slide_collisions() const { return _collisions; }
    std::optional<SlideCollision> last_slide_collision() const;

private:
    struct Sweep;
    std::optional<SlideCollision> sweep(const Vec3& from, const Vec3& motion) const;
    Vec3 move_by(const Vec3& motion, SlideCollision* hit, bool* touched);
    bool classify(const SlideCollision& c);
    bool try_step_up(const Vec3& remainder, Vec3* rest);
    void recover();
    Vec3 collider_velocity(const CollisionObject* o, const Vec3& point) const;
    void set_pos(const Vec3& p);

    bool _on_floor = false, _on_wall = false, _on_ceiling = false;
    Vec3 _floor_normal{0.0f, 1.0f, 0.0f};
    Vec3 _wall_normal{0.0f};
    Vec3 _platform_velocity{0.0f};
    uint64_t _floor_id = 0;
    Vec3 _real_velocity{0.0f};
    Vec3 _last_motion{0.0f};
    std::vector<SlideCollision> _collisions;
};

}  // namespace eng
