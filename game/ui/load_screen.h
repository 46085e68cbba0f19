#pragma once
// Covers the view while the main scene builds the world: the title, a bar from 0 to 1 and a
// status line. It draws nothing but what progress gave it last.
#include <string>

#include "engine/core/node.h"

namespace game {

class LoadScreen : public eng::Node {
public:
    static constexpr int LAYER = 100;

    explicit LoadScreen(std::string name = "LoadScreen") : eng::Node(std::move(name)) {}

    virtual void progress(double fraction, const std::string& text);
    double fraction() const { return _fraction; }
    const std::string& text() const { return _text; }

protected:
    void _enter_tree() override;
    void _exit_tree() override;

private:
    void draw();

    double _fraction = 0.0;
    std::string _text;
    int _layer = 0;
};

}  // namespace game
