#pragma once
// One seat of a vehicle. Records are shared, not copied: every holder of a seat's record sees
// later changes of its occupant.
#include <memory>
#include <string>

#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"

namespace game {

struct SeatRecord {
    std::string id;                // unique within the vehicle; "" marks the empty record
    eng::NodeRef<eng::Node3D> eye;    // seated eye point (the camera's first-person view)
    eng::NodeRef<eng::Node3D> enter;  // where a person on foot must be to take the seat
    float radius = 0.0f;           // entry reach, m
    std::string hint;              // translation key of the entry prompt
    bool drive = false;            // the seat steers the vehicle
    std::string pose;              // "sit_drive", "sit_pilot" or "stand"
    eng::NodeRef<eng::Node3D> exit;   // the vehicle's exit marker for this seat
    eng::NodeRef<eng::Node> who;   // the occupant; reads empty once the occupant is freed
    bool gun = false;              // a door-gun station, taken apart from the seat search

    bool empty() const { return id.empty(); }
    bool free() const { return !who.valid(); }
};

using SeatPtr = std::shared_ptr<SeatRecord>;

}  // namespace game
