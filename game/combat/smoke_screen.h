#pragma once
// Smoke: the dischargers of the rocket trucks and the tank, which throw a fan of eight smoke
// grenades ahead of the vehicle, and the cloud of a thrown smoke grenade. Each is one node in
// the world holding its grenades and puffs; puffs grow, drift up, hold and fade. Smoke only
// hides: `hides` tells whether it stands between two points.
#include <optional>
#include <vector>

#include "engine/core/math.h"
#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "engine/render/resources.h"

namespace game {

class SmokeScreen : public eng::Node3D {
public:
    static constexpr double RELOAD = 40.0;
    static constexpr int N = 8;
    static constexpr float FAN = 110.0f;
    static constexpr float HOLD = 35.0f;
    static constexpr float FADE = 12.0f;
    static constexpr float RISE = 1.2f;    // opacity rises to full this fast
    static constexpr float OPACITY = 0.93f;
    static constexpr float GROW = 3.5f;
    static constexpr float ARC = 8.0f;
    static constexpr double SALVO_LIFE = 1.5 + 35.0 + 12.0 + 4.0;
    // Smoke hides what is behind it where a puff is at least this opaque.
    static constexpr float HIDES_FROM = 0.5f;

    struct Grenade {
        eng::NodeRef<eng::Node3D> node;
        eng::Vec3 from, to;
        float time;  // flight time
        bool done = false;
    };
    struct Card {
        eng::NodeRef<eng::Node3D> node;
        eng::Vec3 base, drift;
        float scale_end;
    };
    struct Puff {
        eng::MaterialPtr mat;
        std::vector<Card> cards;
        float born;   // the node's time when it formed
        float hold;   // full density this long
        eng::Vec3 centre;
    };
    // The smoke nodes of a world, for `hides`.
    struct State {
        std::vector<eng::NodeRef<SmokeScreen>> all;
    };

    SmokeScreen() : eng::Node3D("SmokeScreen") {}

    // Fires the dischargers unless the last salvo is less than 40 s old or the vehicle is a wreck.
    static bool try_fire(eng::Node3D* vehicle, float height);
    // Fires without the reload test; nothing for a vehicle whose forward has no level part.
    static void fire(eng::Node3D* vehicle, float height, bool remote = false);
    // One salvo from `at` toward a level forward direction (also for a received "smoke").
    static SmokeScreen* launch(eng::Node* world, const eng::Vec3& at, const eng::Vec3& forward);
    // One smoke grenade's cloud holding full density `hold` seconds.
    static SmokeScreen* cloud(eng::Node* world, const eng::Vec3& at, float hold);
    // Whether smoke stands between a and b.
    static bool hides(eng::Node* world, const eng::Vec3& a, const eng::Vec3& b);

    // The bearing of grenade i of a salvo, degrees from forward (negative: left).
    static float bearing(int i) { return -0.5f * FAN + FAN * float(i) / float(N - 1); }
    // A puff's opacity and card scale at age s holding `hold` seconds.
    static float opacity_at(float s, float hold);
    static float scale_at(float s, float end);

    float t = 0.0f;
    double life = SALVO_LIFE;
    std::vector<Grenade> grenades;
    std::vector<Puff> puffs;

    void puff(const eng::Vec3& at, float hold);

protected:
    void _ready() override;
    void _physics_process(double dt) override;
};

}  // namespace game
