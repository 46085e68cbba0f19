#pragma once
// The heavy missile's blast cloud: the holder of its cloud cards, shock ring and light, which
// it moves, grows and colours over time, then removes (ring and light at 3.2 s, the rest at
// 41.2 s). Made by `big_explosion` of `Fx`.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/node_ref.h"
#include "engine/core/node3d.h"
#include "engine/render/render_nodes.h"

namespace game {

class FxState;

class BigBlast : public eng::Node3D {
public:
    enum Group { FIREBALL, STEM, CAP, DUST, GROUPS };
    static constexpr float RING_END = 3.2f;
    static constexpr float LIFE = 41.2f;
    static constexpr std::array<float, 3> SHOTS{0.5f, 2.0f, 6.0f};

    struct Card {
        eng::NodeRef<eng::MeshInstance> node;
        eng::Vec3 from{0.0f}, to{0.0f};
        float s0 = 1.0f, s1 = 1.0f, time = 1.0f;
    };

    // seed: the cards' random spread; shots: the screenshot path prefix ("" for none).
    BigBlast(uint32_t seed, std::string shots);
    // Builds the cards, ring and light under this holder (it must be in its world).
    void build(FxState& st, bool light);
    // Seconds since the blast.
    float age() const { return _t; }
    const std::vector<Card>& cards() const { return _cards; }
    eng::MaterialPtr group_material(Group g) const { return _mats[g]; }
    eng::MeshInstance* ring() const { return _ring.get(); }
    eng::OmniLight* light() const { return _light.get(); }
    // The colour a group shows t seconds after the blast.
    static eng::Color group_color(Group g, float t);
    // How far above its colour a group glows t seconds after the blast (emission factor).
    static float group_glow(Group g, float t);
    // One card placed t seconds after its start (the same curves the blast uses).
    static eng::Transform card_at(const Card& c, float t);
    void advance(float dt);

protected:
    void _ready() override;
    void _process(double delta) override;

private:
    float r(float a, float b);
    void add_card(FxState& st, Group g, const eng::Vec3& from, const eng::Vec3& to, float s0, float s1, float time);

    uint32_t _rng;
    std::string _shots;
    int _shots_done = 0;
    float _t = 0.0f;
    std::vector<Card> _cards;
    std::array<eng::MaterialPtr, GROUPS> _mats;
    eng::NodeRef<eng::MeshInstance> _ring;
    eng::MaterialPtr _ring_mat;
    eng::NodeRef<eng::OmniLight> _light;
};

}  // namespace game
