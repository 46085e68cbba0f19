/*
 * Finds seats by walking seat_list() in its own order, and gates gun control. seat() is the lookup
 * that trigger_from() builds on before anything reaches a vehicle's set_trigger().
 */
#include "game/vehicles/vehicle_interface.h"

#include "engine/core/node.h"

namespace game {

VehicleInterface* VehicleInterface::of(eng::Node* node) { return dynamic_cast<VehicleInterface*>(node); }

SeatPtr VehicleInterface::seat(const std::string& id) const {
    for (const SeatPtr& s : seat_list())
        if (s->id == id) return s;
    return nullptr;
}

SeatPtr VehicleInterface::next_free_seat(const std::string& from) const {
    const auto& l = seat_list();
    if (l.empty()) return nullptr;
    size_t start = l.size();
    for (size_t i = 0; i < l.size(); ++i)
        if (l[i]->id == from) start = i;
    // An unknown id counts as the last seat, so the scan begins at index 0: with 3 seats, start is
    // 2 and (2 + 1) % 3 is 0.
    if (start == l.size()) start = l.size() - 1;
    for (size_t k = 1; k <= l.size(); ++k) {
        const SeatPtr& s = l[(start + k) % l.size()];
        if (s->id != from && s->free()) return s;
    }
    return nullptr;
}

bool VehicleInterface::trigger_from(const std::string& seat_id, const eng::Node* by, bool on, const eng::Vec3& aim) {
    if (!by || !offers(VehicleOp::SetTrigger)) return false;
    SeatPtr s = seat(seat_id);
    if (!s || s->who.get() != by) return false;
    // A vehicle that does not offer Armed has no such test to pass.
    if (offers(VehicleOp::Armed) && !armed(seat_id)) return false;
    set_trigger(seat_id, on, aim);
    return true;
}

}  // namespace game
