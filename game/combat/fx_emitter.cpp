/*
 * Fills in the shared puff texture only when none was set beforehand.
 */
#include "game/combat/fx_emitter.h"

#include "game/combat/fx.h"

namespace game {

void FxEmitter::_enter_tree() {
    eng::Particles::_enter_tree();
    if (!settings.texture) settings.texture = Fx::puff_texture(this);
}

}  // namespace game
