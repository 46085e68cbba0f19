#pragma once
// A particle emitter of the effects kit: it remembers its kind and, on entering a world, takes
// the world's shared puff texture.
#include <string>

#include "engine/render/particles.h"

namespace game {

class FxEmitter : public eng::Particles {
public:
    explicit FxEmitter(std::string kind, std::string name = "FxEmitter")
        : eng::Particles(std::move(name)), kind(std::move(kind)) {}
    const std::string kind;

protected:
    void _enter_tree() override;
};

}  // namespace game
