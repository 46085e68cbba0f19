#pragma once
// The cargo helicopter's cable and hook. The pilot pays the hook out and reels it in with one
// key and lets go with another. On its way down the hook takes the first thing within reach:
// an item of up to MAX_ITEM is reeled up into a free cargo slot (or hangs below when none
// fits), any other free rigid body is towed on a rope joint that hangs HANG below the
// helicopter. While the cable is out the floor hatches stay open. It decides only where the
// helicopter is simulated; a puppet's winch shows the received length.
#include <cstdint>

#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"

namespace eng {
class AudioPlayer3D;
class Joint;
class MeshInstance;
class RigidBody;
}  // namespace eng

namespace game {

class Helicopter;
class Item;
struct VehicleHudState;

class Winch : public eng::Node3D {
public:
    static constexpr float SPEED_DOWN = 3.5f;  // m/s paying out
    static constexpr float SPEED_UP = 2.5f;    // m/s reeling in
    static constexpr float MAX_LEN = 30.0f;
    static constexpr float GRAB = 2.4f;        // the hook's reach
    static constexpr float MAX_ITEM = 800.0f;  // kg: the heaviest item taken
    static constexpr float HANG = 3.0f;        // a tow's attach point below the helicopter's origin
    static constexpr float CLEAR = 0.2f;       // the hook stops this far above what lies under it
    static constexpr float PERSON_BELOW = 1.6f;  // a person is taken near this point under the hook
    static constexpr float SET_DOWN = 0.4f;    // a person reeled this close is set down inside
    static constexpr uint32_t RAY_MASK = 1 | 4 | 8;
    static constexpr uint32_t GRAB_MASK = 4 | 8;

    // The numbers the heads-up display shows.
    enum State { UP = 0, DOWN = 1, RAISE = 2, SLUNG = 3 };

    Winch();
    ~Winch() override;

    eng::NodeRef<Helicopter> heli;
    State state = UP;
    float length = 0.0f;
    eng::NodeRef<Item> load;
    eng::NodeRef<eng::RigidBody> tow;
    int person = 0;  // the network slot of another peer's player on the hook, 0 none
    bool net_puppet = false;

    // Adds the winch to the helicopter: the rest point, the rope, cable, hook and motor sound.
    void setup(Helicopter* h);

    // The pilot's winch key.
    void toggle();
    // The pilot's release key; also before the helicopter is removed. Nothing on an empty hook.
    void release();

    // The cable's top (the rest point) and the hook hanging straight down from it.
    eng::Vec3 top() const;
    eng::Vec3 hook_pos() const;
    // Where a person reeled in is set down, in the cabin.
    eng::Vec3 inside_spot() const;
    // Where the tow's rope ties on, in the tow's own frame.
    eng::Vec3 tow_top() const { return _tow_top; }
    // Fills the winch's lines of the helicopter's heads-up state.
    void hud(VehicleHudState& h) const;

    void set_puppet(bool on);
    // A puppet's length from the owner's state (the load flag is not used here).
    void net_apply(float len, bool has_load);

    // One physics tick (the winch's own physics process calls it; tests too).
    void tick(double dt);
    // Places the cable and hook (every frame).
    void draw();

    // The attach point's height over a towed body's origin.
    static float tow_height(const eng::RigidBody* body);

protected:
    void _physics_process(double delta) override;
    void _process(double delta) override;

private:
    void hatches(bool open);
    // Tells the hooked person's peer that he is taken or let go.
    void hook_fx(int slot, bool on, bool inside);
    void grab();
    bool take_item(Item* item);
    bool take_tow(eng::RigidBody* body);
    void stow_or_hang();
    void pull_tow();
    void place_load();
    void drop_rope();
    void sound();
    float hang_length() const;

    eng::NodeRef<eng::Node3D> _rest;
    eng::NodeRef<eng::Joint> _rope;
    eng::NodeRef<eng::MeshInstance> _cable, _hook;
    eng::NodeRef<eng::AudioPlayer3D> _snd;
    eng::Vec3 _tow_top{0.0f};
};

}  // namespace game
