/*
 * Keeps one face texture and one material per gauge kind, and one square mesh per size, as a
 * service of the scene tree. A material request leads to the face request, which paints through
 * GaugeFace on a miss.
 */
#include "game/vehicles/gauge_face_cache.h"

#include <memory>

#include "engine/core/scene_tree.h"
#include "engine/render/renderer.h"
#include "engine/ui/ui.h"
#include "game/vehicles/gauge_face.h"
#include "game/vehicles/gauge_sheet.h"

namespace game {

GaugeFaceCache& GaugeFaceCache::of(eng::SceneTree& tree) {
    if (auto* c = tree.service<GaugeFaceCache>()) return *c;
    return *tree.set_service(std::make_unique<GaugeFaceCache>());
}

eng::TexturePtr GaugeFaceCache::face(const GaugeSheet& sheet, eng::SceneTree* tree) {
    // The key is the kind alone, so two sheets of the same kind with different scales would share
    // the first one's face.
    auto it = _faces.find(sheet.kind);
    if (it != _faces.end()) return it->second;
    // Nobody sees a face without a renderer that draws: a blank one of the same size stands in.
    eng::Image img(GaugeFace::SIZE, GaugeFace::SIZE, eng::Color(0, 0, 0, 0));
    if (eng::Renderer::draws(tree)) {
        GaugeFace f;
        f.sheet = sheet;
        img = f.draw(eng::Ui::of(tree));
    }
    eng::TexturePtr t = eng::Texture::from_image(std::move(img));
    _faces[sheet.kind] = t;
    return t;
}

eng::MaterialPtr GaugeFaceCache::material(const GaugeSheet& sheet, eng::SceneTree* tree) {
    auto it = _materials.find(sheet.kind);
    if (it != _materials.end()) return it->second;
    auto mat = eng::Material::shader("gauge");
    mat->set_param("mode", sheet.mode);
    mat->set_param("face", face(sheet, tree));
    _materials[sheet.kind] = mat;
    return mat;
}

eng::MeshPtr GaugeFaceCache::quad(float size) {
    // Indexing inserts a null pointer for a new size, which the next line fills; sizes match by
    // exact float value.
    eng::MeshPtr& m = _quads[size];
    if (!m) m = eng::Mesh::quad(eng::Vec2(size));
    return m;
}

}  // namespace game
