#pragma once
// The one way models are loaded: glTF files under assets/models with an optional JSON sheet
// beside them, dressed with the game's own materials chosen by material name, their box nodes
// turned into collision boxes and their meshes copied out for instancing. Stateless: static
// operations over caches that live for the whole run.
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/node3d.h"
#include "engine/core/variant.h"
#include "engine/render/resources.h"
#include "game/core/box_record.h"
#include "game/core/mesh_part.h"

namespace eng {
class CollisionObject;
struct MaterialData;
}  // namespace eng

namespace game {

class ModelKit {
public:
    static constexpr const char* WORN = "worn";
    // Name prefixes of the worn shader's surface kinds, by kind number.
    static constexpr std::array<const char*, 13> KINDS = {"paint",   "metal",    "rust",       "rubber", "canvas",
                                                          "leather", "plastic",  "concrete",   "corrugated",
                                                          "wood",    "plaster",  "rock",       "emit"};
    // The kind number of a lower-case prefix, or -1.
    static int kind_of(const std::string& prefix);

    // Model names from outside (files, peers) must be plain names: no separators, no "..".
    static bool exists(const std::string& name);
    // A new dressed node tree, or null with a warning when the model does not exist.
    static std::unique_ptr<eng::Node3D> load_model(const std::string& name);
    // The model's JSON description beside its file; an empty dictionary when missing or not a JSON object.
    static eng::Variant sheet(const std::string& name);

    static void dress(eng::Node* root);
    static eng::MaterialPtr material_for(const eng::MaterialPtr& material);
    // The same for a material as loaded (meshes drawn outside node trees).
    static eng::MaterialPtr material_for(const eng::MaterialData& material);
    static std::vector<eng::MaterialPtr> own_materials(eng::Node* node);
    static eng::MaterialPtr _hidden();

    static std::vector<BoxRecord> take_boxes(eng::Node* root, const std::string& prefix = "COL_");
    // Box shapes for the records of one part ("" the body as a whole, "*" all); returns the
    // shape indices on the body.
    static std::vector<int> add_boxes(eng::CollisionObject* body, const std::vector<BoxRecord>& boxes,
                                      const std::string& parent = "");
    static eng::Transform rel(const eng::Node* root, const eng::Node* node);
    // First 3D node below root, depth first, whose name matches (with "*" and "?").
    static eng::Node3D* find(const eng::Node* root, const std::string& name);
    static std::vector<MeshPart> meshes_of(eng::Node* node);

    static bool name_matches(const std::string& pattern, const std::string& name);
    static std::string model_path(const std::string& name) { return "assets/models/" + name + ".glb"; }

private:
    static eng::TexturePtr white();
};

}  // namespace game
