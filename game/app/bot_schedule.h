#pragma once
// The test client's once-actions keyed to its online clock: each fires on the first tick at
// or after its time, exactly once, and later ticks never fire it again.
#include <string>
#include <vector>

namespace game {

class BotSchedule {
public:
    // An action due at `at` s of online time; a name given again moves its time.
    void add(const std::string& name, double at);
    // True once: on the first call at or after its time. A step asks only while the action's
    // other conditions hold, so a missing target holds it for a later tick.
    bool take(const std::string& name, double now);
    bool done(const std::string& name) const;

private:
    struct Entry {
        std::string name;
        double at = 0.0;
        bool done = false;
    };
    std::vector<Entry> _list;
};

}  // namespace game
