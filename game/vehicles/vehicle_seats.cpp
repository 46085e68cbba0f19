/*
 * Builds the ordered seat list and answers questions about it by walking it from the front. The
 * records are shared pointers, so what add() and the lookups return for a listed seat is the live
 * record itself.
 */
#include "game/vehicles/vehicle_seats.h"

namespace game {

SeatPtr VehicleSeats::add(const std::string& id, eng::Node3D* eye, eng::Node3D* enter, float radius,
                          const std::string& hint, bool drive, const std::string& pose, eng::Node3D* exit) {
    auto s = std::make_shared<SeatRecord>();
    s->id = id;
    s->eye = eye;
    s->enter = enter;
    s->radius = radius;
    s->hint = hint;
    s->drive = drive;
    s->pose = pose;
    s->exit = exit;
    list.push_back(s);
    return s;
}

SeatPtr VehicleSeats::get_seat(const std::string& id) const {
    for (const SeatPtr& s : list)
        if (s->id == id) return s;
    // A fresh empty record: callers may read it, and nothing they write reaches a seat.
    return std::make_shared<SeatRecord>();
}

SeatPtr VehicleSeats::drive_seat() const {
    // The first seat marked drive wins if several are.
    for (const SeatPtr& s : list)
        if (s->drive) return s;
    return nullptr;
}

int VehicleSeats::free_count() const {
    int n = 0;
    // free() counts as 1 or 0.
    for (const SeatPtr& s : list) n += s->free();
    return n;
}

}  // namespace game
