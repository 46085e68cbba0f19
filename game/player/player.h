#pragma once
// The local soldier: a kinematic capsule the game moves itself once per physics tick. Walking,
// running, the three stances, jumping, stepping onto ledges, ladders, pushing loose items,
// riding inside moving cabins, landing, the look angles and the first-person eye.
//
// Vitals, seats, the winch hook, the parachute, hand weapons, carrying and the soldier body
// are other classes: he reaches them through typed refs, and a seat, a hook or a fall takes
// the tick through the world's movement owners.
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/node_ref.h"
#include "engine/core/signal.h"
#include "engine/physics/character_body.h"
#include "game/core/local_player.h"

namespace eng {
class AudioPlayer3D;
class MeshInstance;
class AudioBuffer;
struct InputEvent;
}  // namespace eng

namespace netp {
struct State;
}

namespace game {

class Arms;
class Avatar;
class CameraRig;
class Carry;
class PlayerGear;
class PlayerSeats;
class Vitals;
class Door;
class Inventory;
class VehicleInterface;
class HookRide;
class Winch;

class Player : public eng::CharacterBody, public LocalPlayer {
public:
    static constexpr float WALK = 2.6f;
    static constexpr float RUN = 6.0f;
    static constexpr float JUMP = 4.4f;
    static constexpr float GRAVITY = 9.8f;
    static constexpr float EYE = 1.66f;
    static constexpr float STEP = 0.36f;
    static constexpr float RADIUS = 0.3f;
    static constexpr float CARRY_MAX = 50.0f;  // the mass that slows a carrier to 0.6
    static constexpr std::array<float, 3> STANCE_EYE{1.66f, 1.1f, 0.42f};
    static constexpr std::array<float, 3> STANCE_H{1.8f, 1.2f, 0.62f};
    static constexpr std::array<float, 3> STANCE_SPEED{0.0f, 1.3f, 0.5f};
    static constexpr uint32_t LAYER = 2;
    static constexpr uint32_t MASK = 1 | 4 | 8;
    static constexpr float LADDER_SPEED = 2.2f;
    static constexpr float FALL_OUT_Y = -20.0f;
    // Riding: the door jump is offered only in a cabin tilted by about 15 degrees or more.
    static constexpr float DOOR_JUMP_TILT = 0.966f;

    // His parts, each set by the part as it attaches; an empty ref is an absent part. Seats,
    // the winch's hook and a fall also take his tick as movement owners of the world.
    eng::NodeRef<Vitals> vitals;
    eng::NodeRef<PlayerSeats> seats;
    eng::NodeRef<HookRide> hook_ride;  // made on the first hook
    eng::NodeRef<PlayerGear> gear;
    eng::NodeRef<Arms> arms;      // the hand weapon
    eng::NodeRef<Avatar> avatar;  // the soldier body
    eng::NodeRef<Carry> carry;
    // A landing, with its speed in m/s.
    eng::Signal<float> landed;
    // A fall with no ground 40 m below begins, with its velocity: the canopy's cue.
    eng::Signal<eng::Vec3> long_fall;
    // What the player side tells the display, which it does not know: a notice for the chat
    // lines, a bot's kill of him offline (the bot's nick, for the kill feed), and his side's
    // base spawn each time it is worked out (the compass mark).
    eng::Signal<std::string> notice;
    eng::Signal<std::string> killed_by_bot;
    eng::Signal<eng::Vec3> base_marked;
    // Test seam: an optic's magnification without a hand weapon behind it.
    std::function<float()> zoom_seam;

    bool dead() const;
    eng::Vec3 eye_position() const override { return global_position() + eng::Vec3(0.0f, EYE, 0.0f); }
    uint64_t body_id() const override { return instance_id(); }
    bool alive() const override;
    bool aboard(const eng::Node3D* vehicle) const override {
        return vehicle && (seat_vehicle() == vehicle || carrier.get() == vehicle);
    }
    bool first_person() const override { return !third_person; }
    bool seated() const;
    // The vehicle sat in, or none.
    eng::Node3D* seat_vehicle() const;
    // A free fall or a canopy runs.
    bool in_sky() const;
    // Another peer's winch took him on its hook (w) or let him go (null; inside: set down in
    // its cabin). His own peer moves him under its copy of the hook meanwhile.
    void set_hook(Winch* w, bool inside = false);
    bool on_hook() const;
    // The held item's mass, none when empty-handed.
    std::optional<float> carried_mass() const;
    // Magnification, 1 without optics.
    float view_zoom() const;
    // His state record for the network: position, velocity and look, the animation code, the
    // flag bits, the gear in hand and its actions; riding a networked carrier on foot, the
    // carrier-local form; seated, no velocity.
    netp::State net_state() const;

    Player();
    ~Player() override;

    // Every vehicle the player may ride, enter or use; those whose interface offers a cabin
    // are the carriers he rides on foot.
    std::vector<eng::NodeRef<eng::Node3D>> vehicles;
    // What he carries (made with the hand weapon).
    std::shared_ptr<Inventory> inventory;
    eng::NodeRef<CameraRig> rig;
    float yaw = 0.0f;    // look yaw: 0 looks along -Z, counter-clockwise from above
    float pitch = 0.0f;  // look elevation, within +-1.45
    bool third_person = false;
    int stance = 0;
    float eye_h = EYE;
    bool climbing = false;
    eng::NodeRef<eng::Node3D> carrier;
    bool look_locked = false;

    // Sets up the capsule, the floor rules and the sounds; the physics tick starts.
    void build();
    // The view tells the body whether it is seen from inside (first person) and seated: the
    // soldier body's hook when there is one, else the plain capsule that stands in for it.
    void set_first_person(bool first_person, bool seated);
    // The drawn capsule until the soldier body exists (the body frees it when it arrives).
    eng::NodeRef<eng::Node3D> stand_in;
    bool set_stance(int s, bool force = false);
    // The capsule off while seated, so the vehicle's body does not push it.
    void set_collider(bool on);

    // The first-person eye: render-interpolated feet, eye height and head bob, look basis.
    eng::Transform eye_transform() const;
    // The feet between the last two ticks, for smooth views at any frame rate.
    eng::Vec3 render_position() const;
    void reset_interpolation();
    // Stands the player at a point facing a yaw, at rest, without smoothing the jump there.
    void place(const eng::Vec3& feet, float yaw_rad);

    // The movement vector of the input actions (x right, y forward), at most length 1; zero
    // while modal.
    eng::Vec2 move_input() const;
    // Speed by stance, sprint and carried mass (none: empty-handed).
    static float speed_for(int stance, bool sprint, std::optional<float> carried_mass);
    // A body's velocity: the received one for network puppets, else its own.
    static eng::Vec3 velocity_of(const eng::Node* body);
    // The look basis: yaw about the up axis, then pitch about the right axis.
    static eng::Mat3 look_basis(float yaw, float pitch);
    static eng::Vec3 forward_of(float yaw) { return eng::Vec3(-std::sin(yaw), 0.0f, -std::cos(yaw)); }
    static eng::Vec3 right_of(float yaw) { return eng::Vec3(std::cos(yaw), 0.0f, -std::sin(yaw)); }

    const std::string& hint() const { return _hint; }
    // The building door whose handle is within reach ahead, or none.
    Door* near_door() const;
    bool on_carrier() const { return _on_carrier; }
    float head_bob_phase() const { return _bob; }

    // Riding.
    std::optional<eng::Vec3> door_jump_spot() const;
    bool door_jump();
    eng::Transform predict(const eng::Node3D* vehicle) const;
    // Ends the ignore window of a vehicle that leaves the game.
    void forget_carrier(const eng::Node3D* vehicle);

    // The physics tick (also called by tests with a tick length).
    void tick(double dt);
    // One input event (the unhandled-input stage); true when it was taken.
    bool input(const eng::InputEvent& e);

protected:
    void _enter_tree() override;
    void _exit_tree() override;
    void _physics_process(double delta) override;
    void _process(double delta) override;

private:
    void stance_key(double dt);
    bool ladder_step(double dt, eng::Vec2 move, float speed);
    void step_up(float wanted_speed, const eng::Vec3& wanted_dir, const eng::Vec3& start, double dt);
    void push_items(double dt);
    void landing();
    void free_fall_check();
    void footsteps(double dt, float hv);
    void feet_sound(int steps, float db, float pitch_base);
    bool hard_floor(bool jump_rule) const;
    void dead_tick(double dt);
    void set_capsule(float height);
    void build_stand_in(float height);
    void toggle_door();
    // The field of view of the seat's optical sight the camera follows, while it is on.
    std::optional<float> seat_sight() const;
    void end_tick(double dt);
    // The movement owners in rank order; true when one of them took the tick.
    bool owners_tick(double dt, eng::Vec2 move);
    // Riding moving cabins.
    void _ride_carrier(double dt);
    void _carrier_done();
    void _still_floor();
    void set_carrier(eng::Node3D* v);
    void ignore_vehicle(eng::Node3D* v, double seconds);
    // The vehicle's interface when it has a rider volume (the cargo plane, the helicopters).
    static const VehicleInterface* cabin_of(eng::Node3D* v);
    float rand01();

    std::string _hint;
    float _step_phase = 0.0f;
    float _bob = 0.0f;
    float _air_vy = 0.0f;
    bool _was_on_floor = false;
    float _ctrl_t = -1.0f;
    bool _ctrl_long = false;
    bool _ctrl_pressed = false;   // latched key events, so a tap between two ticks counts
    bool _ctrl_released = false;
    int _capsule = -1;
    float _capsule_h = 1.8f;
    eng::Vec3 _interp_prev{0.0f}, _interp_cur{0.0f};
    uint32_t _rng = 0x2545F491u;
    int _input_handler = 0;
    int _ctrl_handler = 0;
    bool _stand_in_made = false;
    bool _placed = false;

    // Riding.
    eng::Vec3 _carrier_l{0.0f};  // the feet in the carrier's frame
    float _carrier_yaw = 0.0f;
    bool _on_carrier = false;
    eng::NodeRef<eng::Node3D> _left;
    double _left_t = 0.0;

    std::vector<std::pair<std::shared_ptr<const eng::AudioBuffer>, std::shared_ptr<const eng::AudioBuffer>>> _steps;
    eng::AudioPlayer3D* _jump_sfx = nullptr;
    eng::AudioPlayer3D* _steps_sfx = nullptr;
};

}  // namespace game
