/*
 * Creates one hidden spot light per given spot as a child of the vehicle's body and switches them
 * together. build() has to come first; until then on() is false and set() changes nothing.
 */
#include "game/vehicles/headlights.h"

#include <string>

#include "engine/render/render_nodes.h"
#include "game/core/model_kit.h"

namespace game {

void Headlights::build(eng::Node3D* body, eng::Node3D* model, const std::vector<Spot>& spots, float range, float angle) {
    // A spot shines along its -Z: turned to +Z, then 4 degrees down.
    const eng::Mat3 aim = eng::Mat3(glm::mat3_cast(glm::angleAxis(eng::PI, eng::Vec3(0, 1, 0)) *
                                                   glm::angleAxis(glm::radians(-4.0f), eng::Vec3(1, 0, 0))));
    for (const auto& s : spots) {
        eng::Node3D* n = model ? ModelKit::find(model, s.name) : nullptr;
        auto* l = body->add<eng::SpotLight>(std::string("Spot") + s.name);
        // The model node's place is converted to the body's frame, which the light as its child
        // needs; the node's own rotation is ignored in favour of the common aim.
        l->set_transform(eng::Transform(aim, n ? ModelKit::rel(body, n).origin : s.fallback));
        l->range = range;
        l->angle = angle;
        l->energy = 3.0f;
        l->color = eng::Color(1.0f, 0.9f, 0.7f, 1.0f);
        l->set_visible(false);
        _lights.emplace_back(l);
    }
}

// The first light speaks for the whole set, so toggle() brings the others in line with it.
bool Headlights::on() const { return !_lights.empty() && _lights[0].valid() && _lights[0]->visible(); }

void Headlights::toggle() { set(!on()); }

void Headlights::set(bool on) {
    // A light may have been destroyed apart from this object, hence the test before each use.
    for (auto& l : _lights)
        if (l.valid()) l->set_visible(on);
}

}  // namespace game
