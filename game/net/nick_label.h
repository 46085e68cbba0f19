#pragma once
// A player's nick floating over his head: plain text (no markup, at most MAX_CHARS characters,
// control characters dropped) with a dark outline on a card that faces the camera and keeps a
// fixed size in the world, hidden behind walls, shown only up to its range from the camera and
// fading out over the last FADE metres. Without fonts or a drawing renderer (headless) it has
// no card.
#include <string>

#include "engine/core/math.h"
#include "engine/render/render_nodes.h"

namespace game {

class NickLabel : public eng::MeshInstance {
public:
    static constexpr int MAX_CHARS = 24;
    static constexpr float FONT_PX = 48.0f;
    static constexpr float PIXEL = 0.004f;  // metres per pixel of the card
    static constexpr float OUTLINE_PX = 10.0f;
    static constexpr float FADE = 4.0f;

    explicit NickLabel(std::string text, float range);

    // The text as it is drawn: valid UTF-8 without control characters, capped.
    static std::string clean(const std::string& text);
    // The opacity at a distance from the camera.
    static float alpha_at(float distance, float range);

    const std::string& text() const { return _text; }
    // A new text redraws the card (nothing when the cleaned text is the same).
    void set_text(const std::string& text);
    void set_color(const eng::Color& c);
    const eng::Color& color() const { return _color; }
    float range() const { return _range; }
    float alpha() const { return _alpha; }
    bool has_card() const { return mesh != nullptr; }
    // Fades for a camera at that point (the frame's camera when drawn).
    void update_for(const eng::Vec3& camera);

protected:
    void _ready() override;
    void _process(double delta) override;

private:
    void build_card();
    void refresh();

    std::string _text;
    float _range;
    eng::Color _color{1.0f};
    float _alpha = 1.0f;
    eng::MaterialPtr _mat;
};

}  // namespace game
