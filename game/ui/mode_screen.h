#pragma once
// The first thing after loading: two cards for the play mode, then one card per side. While
// it is open it holds the modal flag and shows the pointer; choosing a side saves it, lets the
// game have the pointer again, emits chosen and frees the screen.
#include <string>

#include "engine/core/math.h"
#include "engine/core/node.h"
#include "engine/core/signal.h"

namespace game {

class ModeScreen : public eng::Node {
public:
    static constexpr int LAYER = 90;
    enum class Page { Mode, Side };

    explicit ModeScreen(std::string name = "ModeScreen") : eng::Node(std::move(name)) {}

    // The chosen mode, once the side is chosen too; the screen is gone then.
    eng::Signal<std::string> chosen;

    // What pressing that mode's card does: the mode is set and saved, the side page shows.
    void choose(const std::string& mode);
    // What pressing a side's card does.
    void choose_side(int side);

    Page page() const { return _page; }
    const std::string& mode() const { return _mode; }
    // The cards drawn highlighted: the saved mode ("" for none), the saved side (-1 for none).
    std::string highlighted_mode() const;
    int highlighted_side() const;
    // The screen's own size factor: the smaller side / 900 within 0.8..2.2.
    static float size_factor(eng::Vec2 visible);

protected:
    void _enter_tree() override;
    void _exit_tree() override;

private:
    void draw();
    bool card(const char* id, const std::string& text, bool lit, float k, float min_h);

    Page _page = Page::Mode;
    std::string _mode;
    bool _done = false;
    int _layer = 0;
};

}  // namespace game
