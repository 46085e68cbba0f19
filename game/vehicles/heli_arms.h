#pragma once
// A helicopter's weapons by its kind: the transport's fixed gun for the pilot and its door
// guns manned at the doors, the attack helicopter's chin turret (the gunner takes it over
// while seated), rocket pods and heavy rockets; the cargo helicopter carries none. It aims
// the movable guns, fires on the triggers its seats report, rearms on the ground, tells the
// heads-up display each seat's weapon and shows the pilot a reflector sight whose ring marks
// the cone rockets can leave in.
//
// Triggers are levels stored every physics tick and consumed in the next one, so the rate of
// fire does not depend on the frame rate. The occupant's own peer fires; online it tells the
// others of the trigger, and there it only aims and sounds the gun: the rounds come as that
// peer's own copies and do no damage.
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node_ref.h"
#include "game/vehicles/heli_arms_sheet.h"
#include "game/vehicles/heli_weapon.h"
#include "game/vehicles/vehicle_hud_state.h"
#include "game/vehicles/vehicle_interface.h"

namespace eng {
class AudioPlayer3D;
class MeshInstance;
}  // namespace eng

namespace game {

class Helicopter;

class HeliArms {
public:
    static constexpr float ROCKET_CONE = 0.21f;  // rad off the nose
    static constexpr float SIGHT_D = 0.55f;      // m from the pilot's eye to the glass
    static constexpr float REARM_AFTER = 3.0f;   // s parked
    static constexpr float REMOTE_LIVE = 0.3f;   // s a remote trigger holds
    static constexpr float SPREAD = 0.012f;
    static constexpr float PILOT_SOUND_Z = 4.0f;
    static constexpr float TELL_EVERY = 0.1f;    // s between a held trigger's reports online

    // Once while the helicopter is built, after its seats: weapons, door guns and loop sounds.
    void setup(Helicopter& heli, const HeliArmsSheet& sheet);
    // Once after setup: the pilot's sight glass, when the pilot has a weapon.
    void make_sight();
    // One physics tick: rearm, remote triggers, local triggers.
    void tick(double delta);
    // Every frame: the sight shown for the local pilot in first person.
    void update_sight();

    bool armed(const std::string& seat) const;
    void select(int n);
    void set_trigger(const std::string& seat, bool on, const eng::Vec3& aim);
    void remote_trigger(const std::string& seat, bool on, const eng::Vec3& aim);
    std::optional<LookLimits> look_limits(const std::string& seat) const;
    SeatHudState hud(const std::string& seat) const;

    // The gunner works the turret: the attack helicopter's gunner seat is taken.
    bool gunner_works() const;
    // The weapon a seat uses now, or null.
    HeliWeapon* in_use(const std::string& seat);
    const HeliWeapon* in_use(const std::string& seat) const;
    // Whether a seat's loop sound plays.
    bool sounding(const std::string& seat) const;
    eng::Node3D* sight_glass() const { return _glass.get(); }

    // The cone's direction for a wanted one: unchanged inside the cone about the nose, else
    // turned onto its edge in the plane of the nose and the wanted direction.
    static eng::Vec3 clamp_to_cone(const eng::Vec3& nose, const eng::Vec3& want, float cone);

    std::vector<HeliWeapon> pilot_weapons;
    int weapon_i = 0;
    std::map<std::string, HeliWeapon> guns;  // door guns by seat id
    int shots = 0;        // gun rounds of all weapons (every third a tracer)
    int muzzle_n = 0;     // shared by all weapons: the pods alternate
    float parked_t = 0.0f;

private:
    struct Trigger {
        bool on = false;
        eng::Vec3 aim{0.0f};
        float at = 0.0f;  // remote ones: when stored
    };
    void aim(HeliWeapon& w, const eng::Vec3& at);
    // One round; false when nothing left (its launch node is missing).
    bool fire(HeliWeapon& w, const eng::Vec3& at);
    void sound(const std::string& seat, bool on);
    void rearm();
    // Online: the local player's triggers as "hgun" records, so copies aim and sound his gun.
    void tell_peers();

    Helicopter* _heli = nullptr;  // the owner: this lives inside it
    std::map<std::string, Trigger> _trig, _remote, _told;
    std::map<std::string, float> _cool;
    std::map<std::string, eng::NodeRef<eng::AudioPlayer3D>> _snd;
    std::map<std::string, bool> _loud;
    float _clock = 0.0f;
    eng::NodeRef<eng::Node3D> _glass, _bar;
    std::minstd_rand _rng;
};

}  // namespace game
