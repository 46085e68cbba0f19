#pragma once
// The seat list a vehicle keeps in its field `seats`; the order of adding is the seat order
// everywhere (seat switching, bot tables, test switches).
#include <string>
#include <vector>

#include "game/vehicles/seat_record.h"

namespace game {

class VehicleSeats {
public:
    std::vector<SeatPtr> list;

    // Appends a free seat and returns its record.
    SeatPtr add(const std::string& id, eng::Node3D* eye, eng::Node3D* enter, float radius, const std::string& hint,
                bool drive, const std::string& pose, eng::Node3D* exit);
    // The first record with that id; an empty record (id "") when there is none.
    SeatPtr get_seat(const std::string& id) const;
    // The drive seat, or nullptr.
    SeatPtr drive_seat() const;
    int free_count() const;
};

}  // namespace game
