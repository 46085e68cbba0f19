/*
 * Keeps named one-shot actions in a list searched by name; add sets the due time, and take marks
 * an entry done when it succeeds.
 */
#include "game/app/bot_schedule.h"

namespace game {

void BotSchedule::add(const std::string& name, double at) {
    for (Entry& e : _list)
        if (e.name == name) {
            // done is left alone, so moving a fired action does not arm it again.
            e.at = at;
            return;
        }
    _list.push_back({name, at, false});
}

bool BotSchedule::take(const std::string& name, double now) {
    for (Entry& e : _list)
        if (e.name == name) {
            if (e.done || now < e.at) return false;
            e.done = true;
            return true;
        }
    return false;
}

bool BotSchedule::done(const std::string& name) const {
    for (const Entry& e : _list)
        if (e.name == name) return e.done;
    return false;
}

}  // namespace game
