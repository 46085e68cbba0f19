#pragma once
// The ordered table of stages that builds a world: the main scene, the screenshot tests and
// the benches all run this one table, switching stages off where they need less. A subsystem
// joins the world by adding its stage here, not by adding code to the main scene.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/core/task.h"

namespace game {

class World;

// What a running stage may report: its share of the loading bar, 0..1.
struct StageProgress {
    std::function<void(float)> report;
    void operator()(float f) const {
        if (report) report(f);
    }
};

struct WorldStage {
    std::string key;           // names the stage (to switch it off)
    const char* text;          // loading-screen text key; null: runs inside the step before
    double progress;           // the bar when the stage begins
    double until;              // the bar a stage's own reports rise to (= progress if none)
    std::function<eng::Task(World&, StageProgress)> build;

    // A stage whose build step is done in one go.
    static WorldStage now(std::string key, const char* text, double progress, std::function<void(World&)> fn);
};

class WorldStages {
public:
    // The game's whole table, in build order.
    static std::vector<WorldStage> table();

    struct Options {
        std::set<std::string> skip;  // stage keys left out
        // The loading screen's bar and text; unset, nothing is shown.
        std::function<void(double, const std::string&)> show;
        // Frames between loading steps so the loading screen is drawn; headless builds
        // need none.
        int frames_between = 2;
        // On a drawn loading screen, a stage without a text of its own still moves the bar (under
        // the text before it, one frame) once this long has passed since the screen was last
        // drawn, so a long run of such stages does not hold the bar still.
        double redraw_ms = 100.0;
    };
    // Runs the stages in order; a stage with a text first shows its step and lets the frames
    // pass.
    static eng::Task run(World& world, std::vector<WorldStage> stages, Options options);

    // The table without the stages whose keys are given (a convenience for tests).
    static std::vector<WorldStage> without(std::vector<WorldStage> stages, const std::set<std::string>& keys);
    // The table up to and including the stage of this key.
    static std::vector<WorldStage> until(std::vector<WorldStage> stages, const std::string& last);
};

}  // namespace game
