/*
 * Lays a white overlay node over the game scene, or over the tree's root when there is no world,
 * and lets it run itself. The process adds up the elapsed time, from which both the layer's
 * opacity and the ring's volume are computed, and at the end the node frees itself.
 */
#include "game/ui/blind.h"

#include <algorithm>
#include <string>

#include "engine/audio/audio_player.h"
#include "engine/core/scene_tree.h"
#include "engine/io/paths.h"
#include "engine/ui/ui.h"
#include "game/core/world.h"

namespace game {

Blind::Blind(float seconds) : eng::Node("Blind"), _seconds(seconds) {}
Blind::~Blind() = default;

Blind* Blind::flash(eng::Node* any, float seconds) {
    // Written as a negated comparison so that a NaN duration is refused too.
    if (!any || !(seconds > 0.05f) || !any->tree()) return nullptr;
    seconds = std::min(seconds, 60.0f);
    World* w = World::of(any);
    eng::Node* parent = w ? static_cast<eng::Node*>(&w->scene()) : any->tree()->root();
    return parent->add<Blind>(seconds);
}

float Blind::opacity_at(float t, float s) {
    // With s = 5 the white is full until 2 s, 0.75 at 3.5 s (x = 0.5) and gone at 5 s.
    if (t < 0.4f * s) return 1.0f;
    float x = std::clamp((t - 0.4f * s) / (0.6f * s), 0.0f, 1.0f);
    return 1.0f - x * x;
}

float Blind::ring_db_at(float t, float s) {
    if (t <= RING_HOLD) return RING_DB;
    // The fade starts after the hold and lasts s: with s = 5 the level at 2.8 s is halfway, -22
    // dB.
    float x = std::clamp((t - RING_HOLD) / s, 0.0f, 1.0f);
    return RING_DB + (RING_LOW_DB - RING_DB) * x;
}

void Blind::_ready() {
    if (auto* ui = tree() ? eng::Ui::of(tree()) : nullptr) _layer = ui->add_layer(LAYER, [this] { draw(); }, this);
    if (std::string path = eng::Paths::resource(RING); !path.empty()) {
        _ring = add<eng::AudioPlayer>("Ring");
        if (_ring->load(path)) {
            _ring->set_volume_db(RING_DB);
            _ring->play();
        }
    }
    set_process(true);
}

void Blind::_exit_tree() {
    if (auto* ui = tree() ? eng::Ui::of(tree()) : nullptr; ui && _layer) ui->remove_layer(_layer);
    _layer = 0;
}

void Blind::_process(double delta) {
    _t += float(delta);
    if (_ring) _ring->set_volume_db(ring_db_at(_t, _seconds));
    // The ring ends RING_HOLD later than the white, so the node outlives its picture by that much.
    if (_t >= _seconds + RING_HOLD) {
        set_process(false);
        queue_free();
    }
}

void Blind::draw() {
    float a = opacity();
    if (a <= 0.0f) return;
    ImDrawList* dl = eng::Ui::begin_overlay(("###blind" + std::to_string(instance_id())).c_str());
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    dl->AddRectFilled(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y),
                      ImGui::ColorConvertFloat4ToU32(ImVec4(1.0f, 1.0f, 1.0f, a)));
    ImGui::End();
}

}  // namespace game
