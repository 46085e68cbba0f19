#pragma once
// A vehicle's live cockpit dials: laid over the places its model marks, faces and materials
// made once per kind, needles turned every frame by the dial shader from each dial's instance
// data (so equal dials of many vehicles draw as one call).
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/node_ref.h"
#include "engine/render/render_nodes.h"
#include "engine/render/resources.h"
#include "game/vehicles/gauge_sheet.h"

namespace game {

// What drives one dial this frame: one number, or a pair (two needles; pitch and roll).
struct GaugeValue {
    float a = 0.0f, b = 0.0f;
    bool pair = false;
    GaugeValue() = default;
    GaugeValue(float v) : a(v) {}
    GaugeValue(float first, float second) : a(first), b(second), pair(true) {}
};
using GaugeValues = std::map<std::string, GaugeValue>;

class Gauges {
public:
    struct LiveGauge {
        std::string kind;
        eng::MaterialPtr mat;
        float v = 0.0f;   // smoothed first value
        float v2 = 0.0f;  // smoothed second value
        eng::NodeRef<eng::MeshInstance> node;
    };

    // The instrument table.
    static const std::vector<GaugeSheet>& KINDS();
    static const GaugeSheet* sheet(const std::string& kind);

    std::vector<LiveGauge> list;

    // For each (node base name, kind) and each copy ("" and "_2"): the centre node, its normal
    // marker "_N" and up marker "_U" as siblings; a copy missing any of them is skipped. Each
    // dial is a square "Live<name>" under the centre's parent. Returns how many were laid.
    int attach(eng::Node* model, const std::vector<std::pair<std::string, std::string>>& names);
    // Needles move toward the values by 6 per second; dials with no value keep their state.
    void update(const GaugeValues& values, float delta);
    // The face of a kind, drawn on first use; host is where the drawing may happen (its tree).
    static eng::TexturePtr face(const std::string& kind, eng::Node* host);

private:
    static void show(LiveGauge& g, float first, float second);
};

}  // namespace game
