/*
 * Plants a desert and a jungle and keeps their plants, grass, shade, cover and tree queries in
 * agreement. build scatters each species row, and plant hands the same points, four floats each
 * for x, z, rotation and scale, to the crown shade, trunk colliders, tree grid, cover list and
 * drawing layers. After that _process passes a focus point to update_focus, which moves the grass
 * and streams layer cells in and out around it. A layer's index is shared by the layers vector,
 * the stream and _layer_index, so layers are only ever appended. A felled tree has a copy in
 * several of these stores, and remove_tree takes it out of them together.
 */
#include "game/world/vegetation.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/render/render_nodes.h"
#include "engine/render/renderer.h"
#include "game/core/model_kit.h"
#include "engine/core/clock.h"
#include "game/core/settings.h"
#include "game/world/atmosphere.h"
#include "game/world/world_zones.h"
#include "native/vegetation/veg_random.h"

namespace game {


namespace {
// The shade rectangle reaches 100 units past BOUNDS_MAP on each side, which leaves room for crowns
// and their slanted shade at the edge of the map.
constexpr float SHADOW_X0 = -2800, SHADOW_Z0 = -2900, SHADOW_X1 = 7700, SHADOW_Z1 = 2900;
// Two world units per sample on both axes: 10500 / 5250 and 5800 / 2900. Change these together
// with the rectangle, or the samples stop being square.
constexpr int SHADOW_W = 5250, SHADOW_H = 2900;
// The order is x low, x high, z low, z high. Desert and jungle overlap between x 2100 and 3400,
// and there the biome number given to place tells the two plantings apart.
constexpr float BOUNDS_DESERT[4] = {-2700, 3400, -2700, 2700};
constexpr float BOUNDS_JUNGLE[4] = {2100, 7600, -2800, 2800};
constexpr float BOUNDS_MAP[4] = {-2700, 7600, -2800, 2800};
// Species rows and the two further steps (palms, crown shade) of the loading bar.
constexpr float PROGRESS_STEPS = 22.0f;

// rfind with start position 0 can match only at the very beginning, so a long name is not searched
// through.
bool starts_with(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// Turns one positional table line into a VegKind. A near or far of 0 makes plant and make_layer
// fall back to NEAR and FAR, and a crown radius under 1.5 casts no baked shade.
VegKind row(const char* model, int count, float spacing, float clump_scale, float clump, float s0, float s1,
            float near, float far, float cr, float ch, float cd) {
    VegKind k;
    k.model = model;
    k.count = count;
    k.spacing = spacing;
    k.clump_scale = clump_scale;
    k.clump = clump;
    k.s_min = s0;
    k.s_max = s1;
    k.near = near;
    k.far = far;
    k.crown_r = cr;
    k.crown_h = ch;
    k.crown_d = cd;
    return k;
}
}  // namespace

// Row order is part of the world's layout, because build derives each row's seed from its
// position. A row inserted here reseeds the rows below it and the whole jungle table as well.
const std::vector<VegKind>& Vegetation::KINDS() {
    static const std::vector<VegKind> k = {
        row("acacia_a", 900, 22, 420, 0.55f, 0.8f, 1.25f, 360, 3200, 5.0f, 6.5f, 0.75f),
        row("acacia_b", 700, 22, 380, 0.6f, 0.8f, 1.2f, 360, 3200, 4.5f, 7.0f, 0.75f),
        row("dead_tree", 160, 30, 300, 0.3f, 0.8f, 1.3f, 360, 3200, 2.8f, 4.5f, 0.3f),
        row("bush_a", 2600, 5, 160, 0.5f, 0.7f, 1.4f, 200, 1400, 0.9f, 1.0f, 0.6f),
        row("bush_b", 2200, 5, 200, 0.55f, 0.7f, 1.3f, 200, 1400, 1.3f, 0.8f, 0.6f),
        row("bush_c", 1800, 4, 120, 0.4f, 0.7f, 1.3f, 200, 1400, 0.8f, 0.9f, 0.5f),
        row("rock_a", 2200, 3, 90, 0.65f, 0.6f, 1.6f, 200, 1400, 0, 0, 0),
        row("rock_b", 700, 6, 140, 0.7f, 0.6f, 1.4f, 360, 3200, 0, 0, 0),
        row("rock_c", 120, 18, 200, 0.75f, 0.6f, 1.3f, 360, 3200, 0, 0, 0),
    };
    return k;
}

// These rows continue the seed count of KINDS: with nine desert rows, the first jungle row gets
// FIRST_SEED + 10. A new species added at the end leaves the existing plants where they are.
const std::vector<VegKind>& Vegetation::JUNGLE_KINDS() {
    static const std::vector<VegKind> k = {
        row("jungle_tree_a", 4500, 13, 300, 0.15f, 0.85f, 1.2f, 80, 420, 10.0f, 19.0f, 0.85f),
        row("jungle_tree_b", 32000, 6, 200, 0.1f, 0.8f, 1.25f, 50, 240, 5.5f, 10.0f, 0.85f),
        row("jungle_tree_c", 24000, 5.5f, 150, 0.2f, 0.8f, 1.25f, 40, 180, 3.6f, 7.5f, 0.8f),
        row("jungle_tree_d", 20000, 4.5f, 120, 0.2f, 0.8f, 1.3f, 50, 140, 2.3f, 5.0f, 0.75f),
        row("palm_coco_a", 3500, 7, 250, 0.45f, 0.85f, 1.2f, 90, 300, 5.0f, 12.0f, 0.6f),
        row("palm_coco_b", 3500, 7, 250, 0.45f, 0.85f, 1.2f, 90, 300, 5.0f, 11.0f, 0.6f),
        row("banana", 16000, 3.5f, 90, 0.35f, 0.8f, 1.3f, 45, 120, 1.8f, 3.0f, 0.7f),
        row("bush_green_a", 24000, 2.6f, 80, 0.2f, 0.8f, 1.4f, 40, 130, 1.6f, 1.6f, 0.6f),
        row("bush_green_b", 22000, 2.6f, 80, 0.2f, 0.8f, 1.4f, 40, 130, 2.0f, 1.8f, 0.6f),
        row("fern", 36000, 1.8f, 50, 0.25f, 0.8f, 1.4f, 30, 70, 0, 0, 0),
        row("liana_curtain", 7000, 7, 100, 0.3f, 0.8f, 1.3f, 50, 110, 2.6f, 4.0f, 0.4f),
    };
    return k;
}

// The zero counts and spacings are never used for placing: palm points come from the oases and
// from the first site's list. Only the crown sizes matter here, while the zero near and far select
// the default distances.
const std::vector<VegKind>& Vegetation::PALMS() {
    static const std::vector<VegKind> k = {
        row("palm_a", 0, 0, 0, 0, 1, 1, 0, 0, 4.0f, 9.0f, 0.55f),
        row("palm_b", 0, 0, 0, 0, 1, 1, 0, 0, 4.0f, 11.0f, 0.55f),
        row("palm_cluster", 0, 0, 0, 0, 1, 1, 0, 0, 5.0f, 8.0f, 0.6f),
    };
    return k;
}

// An oasis's position in this list sets its seed, 500 plus the index, so reordering the entries
// replants them.
const std::array<Vegetation::Oasis, 8> Vegetation::OASES = {{{-1300, 420, 90, 45},
                                                            {900, -700, 70, 30},
                                                            {1700, 650, 110, 60},
                                                            {-600, 950, 60, 25},
                                                            {-1900, -900, 80, 35},
                                                            {350, 1500, 95, 40},
                                                            {2100, -1500, 70, 28},
                                                            {-2200, 1700, 90, 40}}};

Vegetation::Vegetation(VegModels models, std::string name) : eng::Node(std::move(name)), _models(std::move(models)) {}

Vegetation::~Vegetation() = default;

// The model source backed by ModelKit. Both functions are handed in from outside, so the planting
// code itself never asks ModelKit for a model. Without exists, build skips every scattered row,
// and without load each proto stays empty.
VegModels Vegetation::asset_models() {
    VegModels m;
    m.exists = [](const std::string& name) { return ModelKit::exists(name); };
    m.load = [](const std::string& name) { return load_proto(name); };
    return m;
}

// Splits a model into collision boxes, near parts and far parts, with part transforms relative to
// the model's root. A model that fails to load gives an empty proto, which plant and make_grass
// treat as nothing to draw.
TreeProto Vegetation::load_proto(const std::string& model) {
    TreeProto p;
    std::unique_ptr<eng::Node3D> root = ModelKit::load_model(model);
    if (!root) return p;
    p.boxes = ModelKit::take_boxes(root.get());
    eng::Node* near = ModelKit::find(root.get(), model);
    // A node whose name is not exactly the model's is rejected, and the whole model then serves as
    // the near level.
    if (!near || near->name() != model) near = root.get();
    eng::Node* far = ModelKit::find(root.get(), model + "_lod1");
    if (far && far->name() != model + "_lod1") far = nullptr;
    // The far level is taken out of the model first, so the near level never holds its meshes.
    std::unique_ptr<eng::Node> far_owned;
    eng::Transform far_at;
    if (far && far->parent()) {
        // The transform has to be read before the node is detached, since afterwards there is no
        // chain of parents linking it to the root.
        far_at = ModelKit::rel(root.get(), far);
        far_owned = far->parent()->remove_child(far);
    }
    const eng::Transform near_at = ModelKit::rel(root.get(), near);
    for (MeshPart& part : ModelKit::meshes_of(near)) {
        part.xform = near_at * part.xform;
        p.lod0.push_back(std::move(part));
    }
    if (far_owned) {
        for (MeshPart& part : ModelKit::meshes_of(far_owned.get())) {
            part.xform = far_at * part.xform;
            p.lod1.push_back(std::move(part));
        }
    }
    return p;
}

// Builds a cheap card from a model's size and mean colours: two crossed upright planes and one
// level disc. It returns null when the near level has no vertices or no height, because the
// inverted start bounds then never become a valid box.
eng::MeshPtr Vegetation::flat_stand_in(const TreeProto& proto) {
    eng::Vec3 lo(1e30f), hi(-1e30f);
    eng::Vec3 leaf(0.0f), bark(0.0f);
    float nleaf = 0, nbark = 0;
    for (const MeshPart& part : proto.lod0) {
        if (!part.mesh) continue;
        for (size_t si = 0; si < part.mesh->surface_count(); ++si) {
            const auto& surf = part.mesh->surface(si);
            for (const eng::Vec3& v : surf.arrays.positions) {
                eng::Vec3 w = part.xform.xform(v);
                lo = glm::min(lo, w);
                hi = glm::max(hi, w);
            }
            // The dressed colour: a foliage material's tint, else the albedo, under the surface's
            // mean vertex colour.
            eng::Vec3 c(0.5f);
            // Only a material with a float "trunk" parameter above 0.5 counts as bark. Each
            // surface adds one colour whatever its vertex count, so a small surface weighs as much
            // as a large one.
            bool is_bark = false;
            if (const eng::MaterialPtr& m = surf.material) {
                c = eng::Vec3(m->albedo);
                if (const auto* t = m->param("tint"); t && std::holds_alternative<eng::Vec4>(*t)) c = eng::Vec3(std::get<eng::Vec4>(*t));
                if (const auto* k = m->param("trunk"); k && std::holds_alternative<float>(*k)) is_bark = std::get<float>(*k) > 0.5f;
            }
            if (!surf.arrays.colors.empty()) {
                eng::Vec3 mean(0.0f);
                for (const eng::Color& vc : surf.arrays.colors) mean += eng::Vec3(vc);
                c *= mean / float(surf.arrays.colors.size());
            }
            if (is_bark) {
                bark += c;
                ++nbark;
            } else {
                leaf += c;
                ++nleaf;
            }
        }
    }
    // Written as a negated comparison so that untouched bounds, equal heights and NaN all end
    // here.
    if (!(hi.y > lo.y)) return nullptr;
    leaf = nleaf > 0 ? leaf / nleaf : eng::Vec3(0.25f, 0.4f, 0.15f);
    bark = nbark > 0 ? bark / nbark : leaf * 0.6f;
    const float half_w = 0.5f * std::max(hi.x - lo.x, hi.z - lo.z);
    // The crown is as tall as it is wide unless that would take it below the ground. With half_w 3
    // and top 10 it starts at 10 - 6 = 4; with half_w 8 the 0.5 * top limit applies and it starts
    // at 0.
    const float top = hi.y, crown_lo = std::max(0.0f, top - 2.0f * std::min(half_w, 0.5f * top));
    // This is half the strip's width, because the corners lie at plus and minus trunk_w. The 0.12
    // floor keeps the trunk of a slim model from thinning to a line.
    const float trunk_w = std::max(0.05f * half_w, 0.12f);
    eng::MeshArrays a;
    auto vert = [&](const eng::Vec3& p, const eng::Vec3& n, const eng::Vec3& c) {
        a.positions.push_back(p);
        a.normals.push_back(n);
        a.colors.push_back(eng::Color(c, 1.0f));
        return uint32_t(a.positions.size() - 1);
    };
    auto face = [&](uint32_t x, uint32_t y, uint32_t z) { a.indices.insert(a.indices.end(), {x, y, z}); };
    for (int plane = 0; plane < 2; ++plane) {
        const eng::Vec3 across = plane == 0 ? eng::Vec3(1, 0, 0) : eng::Vec3(0, 0, 1);
        const eng::Vec3 n = plane == 0 ? eng::Vec3(0, 0, 1) : eng::Vec3(1, 0, 0);
        for (int side = 0; side < 2; ++side) {
            const eng::Vec3 nn = side == 0 ? n : -n;
            // The winding must agree with the normal on each side. Across x then up y gives +z,
            // the first plane's normal, but across z then up y gives -x, so the second plane swaps
            // which side keeps the plain order.
            auto tri = [&](uint32_t x, uint32_t y, uint32_t z) { side == (plane == 0 ? 0 : 1) ? face(x, y, z) : face(x, z, y); };
            // Trunk strip, then a hexagonal crown around its centre.
            uint32_t t0 = vert(-across * trunk_w, nn, bark), t1 = vert(across * trunk_w, nn, bark);
            // The trunk runs 30 percent of the way up into the crown so that no gap shows between
            // them: with a crown from 4 to 10 it ends at 5.8.
            uint32_t t2 = vert(across * trunk_w + eng::Vec3(0, crown_lo + 0.3f * (top - crown_lo), 0), nn, bark);
            uint32_t t3 = vert(-across * trunk_w + eng::Vec3(0, crown_lo + 0.3f * (top - crown_lo), 0), nn, bark);
            tri(t0, t1, t2);
            tri(t0, t2, t3);
            const eng::Vec3 c(0, 0.5f * (crown_lo + top), 0);
            // Flat-topped hexagon, corners at 0 and 180 degrees: it spans the full width and,
            // stretched upright, reaches the top.
            const float ry = 0.5f * (top - crown_lo) / 0.8660254f;
            uint32_t centre = vert(c, nn, leaf * 1.08f);
            uint32_t ring[6];
            for (int k = 0; k < 6; ++k) {
                float ang = eng::PI / 3.0f * float(k);
                ring[k] = vert(c + across * (std::cos(ang) * half_w) + eng::Vec3(0, std::sin(ang) * ry, 0), nn, leaf * 0.85f);
            }
            for (int k = 0; k < 6; ++k) tri(centre, ring[k], ring[(k + 1) % 6]);
        }
    }
    // A level crown disc, so the card reads from the air too.
    const float y = crown_lo + 0.65f * (top - crown_lo);
    for (int side = 0; side < 2; ++side) {
        const eng::Vec3 nn(0, side == 0 ? 1.0f : -1.0f, 0);
        uint32_t centre = vert(eng::Vec3(0, y, 0), nn, leaf * 1.08f);
        uint32_t ring[6];
        for (int k = 0; k < 6; ++k) {
            float ang = eng::PI / 3.0f * float(k);
            ring[k] = vert(eng::Vec3(std::cos(ang) * half_w * 0.9f, y, -std::sin(ang) * half_w * 0.9f), nn, leaf * 0.9f);
        }
        // Counter-clockwise seen from above for the upper face.
        for (int k = 0; k < 6; ++k) side == 0 ? face(centre, ring[k], ring[(k + 1) % 6]) : face(centre, ring[(k + 1) % 6], ring[k]);
    }
    // Colours are given as on screen: the vertex colours carry them over a white material.
    auto mat = eng::Material::standard(eng::Color(1.0f), 0.85f);
    auto mesh = std::make_shared<eng::Mesh>();
    mesh->name = "flat_stand_in";
    mesh->add_surface(std::move(a), mat);
    return mesh;
}

// Chooses a palm by its number within the oasis, so the mix is the same on every run. Numbers 0 to
// 6 give a, a, b, cluster, a, b, a. The cluster test comes first and wins where both match, as for
// 17.
const char* Vegetation::oasis_model(int n) {
    if (n % 7 == 3) return "palm_cluster";
    if (n % 3 == 2) return "palm_b";
    return "palm_a";
}

// Decides by exclusion, so a new species counts as a tree unless its name begins with one of these
// prefixes. Trees get shadows at their near level, a flat picture level and, if they have boxes,
// bullet-stopping cover.
bool Vegetation::is_tree(const std::string& m) {
    return !(starts_with(m, "bush") || starts_with(m, "fern") || starts_with(m, "banana") || starts_with(m, "rock") ||
             starts_with(m, "liana"));
}

// Gives each model a small id that GridTree stores in place of its name. _model_names and
// _trunk_dims are both indexed by that id, so each new model must append exactly one entry to each
// of them.
uint16_t Vegetation::model_index(const std::string& model) {
    auto it = _model_ids.find(model);
    if (it != _model_ids.end()) return it->second;
    uint16_t id = uint16_t(_model_names.size());
    _model_names.push_back(model);
    _model_ids.emplace(model, id);
    Trunk t;
    const TreeProto& p = tree_proto(model);
    // Trunk size comes from the first box only. A box of 0.4 by 3 by 0.6 centred at height 1.5
    // gives a radius of 0.3 + 0.08 = 0.38 and a height of 3. Without boxes the Trunk defaults
    // stay.
    if (!p.boxes.empty()) {
        const BoxRecord& b = p.boxes.front();
        t.radius = 0.5f * std::max(std::fabs(b.size.x), std::fabs(b.size.z)) + 0.08f;
        t.height = b.xform.origin.y + 0.5f * std::fabs(b.size.y);
    }
    _trunk_dims.push_back(t);
    return id;
}

// Loads each model once and keeps the result, including an empty one, so a model that failed is
// not tried again.
const TreeProto& Vegetation::tree_proto(const std::string& model) {
    auto it = _protos.find(model);
    if (it != _protos.end()) return it->second;
    TreeProto p;
    if (_models.load) p = _models.load(model);
    return _protos.emplace(model, std::move(p)).first->second;
}

// Coroutine that fills the world over many frames. Both arguments are taken by value because they
// are used after suspensions, when a caller's temporaries would be gone. Zones and site exclusions
// must be in the scatter before the first place call, or plants would be put inside them.
eng::Task Vegetation::build(std::vector<VegSite> layouts, std::function<void(float)> progress) {
    scatter = std::make_shared<native::VegScatter>();
    WorldZones::apply(*scatter, this);
    for (const VegSite& site : layouts)
        for (const auto& r : site.exclusions)
            scatter->add_exclusion_rect(r[0], r[1], r[2], r[3], r[4] * (eng::PI / 180.0f));
    if (!trunks) trunks = add<native::TrunkField>("Trunks");
    _canopy = std::make_unique<native::CanopyShadow>();
    // Sunlight travels along the sun basis's -z axis.
    _canopy->setup(SHADOW_X0, SHADOW_Z0, SHADOW_X1, SHADOW_Z1, SHADOW_W, SHADOW_H, -Atmosphere::SUN_BASIS[2]);

    int seed = FIRST_SEED;
    int done = 0;
    const std::vector<VegKind>* tables[2] = {&KINDS(), &JUNGLE_KINDS()};
    const float* bounds[2] = {BOUNDS_DESERT, BOUNDS_JUNGLE};
    for (int biome = 0; biome < 2; ++biome) {
        scatter->set_bounds(bounds[biome][0], bounds[biome][1], bounds[biome][2], bounds[biome][3]);
        // Each row goes through placing, planting and baking before the next begins, and the wait
        // of one frame lets the loading bar move. With all 20 rows present, the two later steps
        // bring the reported value to 22 / 22.
        for (const VegKind& k : *tables[biome]) {
            // The seed follows the row, so a missing model never shifts the rows after it.
            ++seed;
            // Skipping comes after the seed has advanced but before anything is placed, so an
            // absent model costs nothing and leaves no points in the scatter.
            if (!_models.exists || !_models.exists(k.model)) continue;
            native::VegPoints pts =
                scatter->place(seed, k.count, k.spacing, k.clump_scale, k.clump, k.s_min, k.s_max, biome);
            seeds_used.emplace_back(k.model, seed);
            plant(k.model, pts, k);
            {
                eng::Task bakes = bake_pending();
                co_await bakes;
            }
            ++done;
            if (progress) progress(float(done) / PROGRESS_STEPS);
            co_await eng::frames(1);
        }
    }

    // Oases lie in either half of the map, so the bounds left over from the jungle pass have to be
    // widened before place_around runs.
    scatter->set_bounds(BOUNDS_MAP[0], BOUNDS_MAP[1], BOUNDS_MAP[2], BOUNDS_MAP[3]);
    std::unordered_map<std::string, native::VegPoints> palms;
    for (size_t i = 0; i < OASES.size(); ++i) {
        const Oasis& o = OASES[i];
        native::VegPoints pts = scatter->place_around(500 + int(i), o.x, o.z, o.radius, o.count, 7.0f, 0.8f, 1.25f);
        // Whole points of four floats are moved to the list of the chosen model. The number n
        // counts the points that were actually placed, so a rejected spot does not disturb the
        // sequence of models.
        for (size_t n = 0; n * 4 < pts.size(); ++n) {
            native::VegPoints& dst = palms[oasis_model(int(n))];
            dst.insert(dst.end(), pts.begin() + long(n * 4), pts.begin() + long(n * 4 + 4));
        }
    }
    if (!layouts.empty()) {
        // Only the first site's palms are planted. Each takes three draws in a fixed order, model,
        // rotation, scale, so adding or reordering a draw changes every palm after it.
        native::VegRandom rng(77);
        for (const eng::Vec2& p : layouts.front().palms) {
            const char* model = rng.randf() < 0.6f ? "palm_a" : "palm_b";
            float rot = rng.angle();
            float sc = rng.range(0.85f, 1.15f);
            palms[model].insert(palms[model].end(), {p.x, p.y, rot, sc});
        }
    }
    // Each palm model is planted once with the oasis and site points merged, which gives it a
    // single set of layers. A model that got no points receives an empty list, and plant returns
    // at once.
    for (const VegKind& k : PALMS()) plant(k.model, palms[k.model], k);
    {
        eng::Task bakes = bake_pending();
        co_await bakes;
    }
    if (progress) progress(float(done + 1) / PROGRESS_STEPS);

    // The jungle's crown shade has to be added before finish_canopy, which turns the collected
    // shade into a picture and lets go of the collector.
    canopy_points();
    finish_canopy();
    {
        eng::Task g = make_grass();
        co_await g;
    }
    // Until this is set, _process does nothing, so no focus update runs against layers and fields
    // that are still being added between suspensions.
    _built = true;
    set_process(true);
    if (progress) progress(float(done + 2) / PROGRESS_STEPS);
}

// The focus is the override's point if it supplies one, otherwise the camera's position. With
// neither, the streamed cells and the grass stay as they were.
void Vegetation::_process(double) {
    if (!_built) return;
    eng::Renderer* r = eng::Renderer::of(this);
    eng::Camera* cam = r ? r->world().camera() : nullptr;
    std::optional<eng::Vec3> focus;
    if (focus_override) focus = focus_override();
    if (!focus && cam) focus = cam->global_position();
    if (focus) update_focus(*focus);
}

// Does one frame's work around p: at most one grass rebuild, the shared view position, and as much
// cell loading as the time budget allows.
void Vegetation::update_focus(const eng::Vec3& p) {
    // One field rebuilds a frame, so the fields' rebuilds never pile up in one frame; the
    // others catch up on the next frames, within their faded edge. Hidden fields wait until
    // the settings show them again (which rebuilds them).
    bool rebuilt = false;
    for (native::GrassField* g : grass) {
        // The question is asked before set_focus moves the field, so the answer is about its old
        // position. If a hidden field and two visible ones are due, the hidden one gets no
        // permission, the first visible one rebuilds and the second waits for a later call.
        const bool due = g->due(p);
        g->set_focus(p, !rebuilt && g->visible());
        rebuilt = rebuilt || (due && g->visible());
    }
    if (eng::Renderer* r = eng::Renderer::of(this)) {
        r->set_global("g_view_pos", p);
        r->world().lod_focus = p;
    }
    const uint64_t t0 = eng::Clock::ticks_usec();
    if (stream.due(p)) plan(p);
    // The budget is tested before each pop, so a cell is either loaded whole or left in the queue.
    // A single slow cell can overrun the budget, and what is left continues on the next call.
    VegStream::Entry e;
    while (eng::Clock::ticks_usec() - t0 < STREAM_BUDGET_USEC && stream.pop(e)) load_cell(size_t(e.layer), e.cell);
    last_stream_usec = eng::Clock::ticks_usec() - t0;
}

// Loads everything planned around a point with no time limit, for moments when the surroundings
// must be complete at once. It stalls for as long as the whole queue takes and does not move the
// grass fields.
void Vegetation::stream_now(const eng::Vec3& center) {
    plan(center);
    VegStream::Entry e;
    while (stream.pop(e)) load_cell(size_t(e.layer), e.cell);
    if (eng::Renderer* r = eng::Renderer::of(this)) {
        r->set_global("g_view_pos", center);
        r->world().lod_focus = center;
    }
}

// Drops the cells that the stream has given up and lets it queue the ones now wanted. The trunk
// colliders are refreshed here too, so they follow the stream's replanning and not every frame.
void Vegetation::plan(const eng::Vec3& p) {
    for (const VegStream::Unload& u : stream.plan(p)) {
        VegLayer& l = layers[size_t(u.layer)];
        auto it = l.nodes.find(u.cell);
        if (it == l.nodes.end()) continue;
        for (eng::MultiMeshInstance* n : it->second)
            if (n && _levels) _levels->remove_child(n);
        // The entry itself must go, not only its nodes: load_cell takes an existing entry as a
        // loaded cell and would never bring this one back.
        l.nodes.erase(it);
    }
    if (trunks) trunks->update(p, TRUNK_RADIUS);
}

// Creates one instance node for each part of a cell that has a mesh and instances. Unknown cells
// and cells already loaded are ignored, so a repeated request adds no second copy.
void Vegetation::load_cell(size_t li, const native::VegCell& cell) {
    VegLayer& l = layers[li];
    if (l.nodes.count(cell)) return;
    auto ci = l.cells.find(cell);
    if (ci == l.cells.end()) return;
    if (!_levels) _levels = add<eng::Node>("Levels");
    // Creating the entry marks the cell as loaded even if every part turns out to be empty.
    std::vector<eng::MultiMeshInstance*>& list = l.nodes[cell];
    for (size_t pi = 0; pi < ci->second.size() && pi < l.parts.size(); ++pi) {
        const native::VegInstances& buf = ci->second[pi];
        if (buf.empty() || !l.parts[pi].mesh) continue;
        auto mm = std::make_shared<eng::MultiMesh>();
        mm->mesh = l.parts[pi].mesh;
        mm->setup(int(buf.size() / native::INSTANCE_STRIDE), false, false);
        mm->set_buffer(buf);
        auto* node = _levels->add<eng::MultiMeshInstance>(l.name, mm);
        // Empty parts get no node, so a node's place in the list is not its part number.
        // hide_instance relies on this value to find the right node.
        node->set_meta("pi", int(pi));
        node->lod_begin = l.fold_begin;
        node->lod_end = l.fold_end;
        node->cast_shadow = l.shadows && real_tree_shadows ? eng::MeshInstance::Shadow::On : eng::MeshInstance::Shadow::Off;
        list.push_back(node);
    }
}

// Recomputes one layer's distances from the current factors and gives them to all who use them:
// loaded nodes, the layer's own materials and the stream. Cells loaded later take the stored fold
// values.
void Vegetation::set_layer_range(size_t li) {
    VegLayer& l = layers[li];
    const VegRange r = veg_range(l.role, l.has_next, l.near0, l.far0, factors);
    l.min = r.min;
    l.max = r.max;
    l.band = r.band;
    // As lod_outside in shaders/lod_band.glsl with fading on (the wider of its two cases).
    l.fold_begin = r.min > 0.0f ? r.min - 0.5f * r.band_in : 0.0f;
    l.fold_end = r.max > 0.0f ? r.max + 0.5f * r.band_out : 0.0f;
    for (auto& [cell, nodes] : l.nodes)
        for (eng::MultiMeshInstance* n : nodes) {
            n->lod_begin = l.fold_begin;
            n->lod_end = l.fold_end;
        }
    for (const eng::MaterialPtr& m : l.mats) {
        m->set_param("lod_min", r.min);
        m->set_param("lod_max", r.max);
        m->set_param("lod_band", r.band_out);
        m->set_param("lod_band_in", r.band_in);
    }
    stream.set_range(int(li), r.min, r.max, r.band);
}

// Applies the graphics choices that affect distance. The factors must be complete before the loop,
// because set_layer_range reads them, and the stream is invalidated last, once every layer has its
// new range.
void Vegetation::apply_ranges(const GraphicsValues& g) {
    factors.r_near = float(g.get(gfx::tree_near));
    factors.r_mid = float(g.get(gfx::tree_mid));
    factors.flat_on = g.get(gfx::billboards);
    factors.r_flat = float(g.get(gfx::billboard_range));
    if (eng::Renderer* r = eng::Renderer::of(this)) r->set_global("g_lod_fade", g.get(gfx::lod_fade) ? 1.0f : 0.0f);
    for (size_t li = 0; li < layers.size(); ++li) set_layer_range(li);
    GrassSettings gs;
    gs.on = g.get(gfx::grass);
    gs.far_on = g.get(gfx::grass_far);
    gs.near = float(g.get(gfx::grass_near));
    gs.far_range = float(g.get(gfx::grass_far_range));
    // The fields rebuild only when a grass setting changed.
    if (!_grass_applied || !(gs == _grass_settings)) {
        _grass_settings = gs;
        _grass_applied = true;
        set_grass_ranges();
    }
    stream.invalidate();
}

// Gives each field its visibility, radius and limits according to its tags. Only make_grass sets
// "plain" and "split", so a missing tag reads as false. The setup call at the end hands the field
// its mesh again, now with the new radius in place.
void Vegetation::set_grass_ranges() {
    for (native::GrassField* f : grass) {
        auto is = [&](const char* key) { return f->get_meta<bool>(key) && *f->get_meta<bool>(key); };
        const bool flat = is("flat"), plain = is("plain"), split = is("split");
        const GrassRange r = plain || split ? grass_split_range(plain, _grass_settings) : grass_range(flat, _grass_settings);
        f->set_visible(r.visible);
        f->radius = r.radius;
        f->lod_begin = r.lod_min > 0.0f ? r.lod_min - 0.5f * r.band_in : 0.0f;
        f->lod_end = r.lod_max > 0.0f ? r.lod_max + 0.5f * r.band_out : 0.0f;
        // The two halves of a split pair meet at one distance: with a split of 25 the detailed
        // field ends at 25 and the plain one begins there. The lod_until and lod_from parameters
        // below draw the same line in the shader.
        if (plain) f->lod_begin = r.split;
        if (split && !plain && r.split > 0.0f) f->lod_end = r.split;
        eng::MeshPtr mesh = f->multimesh ? f->multimesh->mesh : nullptr;
        eng::MaterialPtr m = mesh && mesh->surface_count() ? mesh->surface(0).material : nullptr;
        if (m && !m->shader_name.empty()) {
            if (flat) m->set_param("lod_min", r.lod_min);
            m->set_param("lod_max", r.lod_max);
            m->set_param("lod_band", r.band_out);
            if (flat) m->set_param("lod_band_in", r.band_in);
            if (!flat) {
                // Set on every grass material: a program keeps the last value any material gave it.
                m->set_param("lod_from", plain ? r.split : 0.0f);
                m->set_param("lod_until", split && !plain ? r.split : 0.0f);
            }
        }
        f->setup(mesh, scatter);
    }
}

// Switches between real tree shadows and the baked crown shade, so that trees do not darken the
// ground twice. The choice is stored because load_cell needs it for cells that stream in later.
void Vegetation::set_tree_shadows(bool real) {
    real_tree_shadows = real;
    if (eng::Renderer* r = eng::Renderer::of(this)) r->set_global("g_canopy_on", real ? 0.0f : 1.0f);
    for (VegLayer& l : layers)
        for (auto& [cell, nodes] : l.nodes)
            for (eng::MultiMeshInstance* n : nodes)
                n->cast_shadow = l.shadows && real ? eng::MeshInstance::Shadow::On : eng::MeshInstance::Shadow::Off;
}

namespace {
eng::MaterialPtr billboard_material(const eng::TexturePtr& tex) {
    auto m = eng::Material::shader("billboard");
    m->billboard = eng::Material::Billboard::Upright;
    m->set_param("tex", tex);
    m->set_double_sided(true);
    return m;
}
// A one-pixel texture that holds the place until a bake delivers the real picture, so the material
// has a texture from the start.
eng::TexturePtr blank_picture() {
    auto t = eng::Texture::from_image(eng::Image(1, 1), false);
    t->repeat = false;
    return t;
}
}  // namespace

// Paints the flat levels that plant has queued. The queue is moved to a local list first, so jobs
// added while this coroutine is suspended wait for the next call and do not disturb the loop.
eng::Task Vegetation::bake_pending() {
    std::vector<PendingBake> jobs = std::move(_pending_bakes);
    _pending_bakes.clear();
    for (PendingBake& job : jobs) {
        auto shot = std::make_shared<ImpostorShot>();
        eng::Task t = Impostor::bake(this, job.parts, Impostor::PX, shot);
        co_await t;
        // The job names its layer by index because the layers vector may grow and move its
        // elements. If the bake gave no picture, the layer keeps its blank one.
        if (!shot->tex || job.layer >= layers.size()) continue;
        for (const eng::MaterialPtr& m : layers[job.layer].mats) m->set_param("tex", shot->tex);
    }
}

// Makes a near field and a flat picture field for each grass model, and a third, plainer one where
// the model has a far level. Missing models and models without a near mesh are skipped.
eng::Task Vegetation::make_grass() {
    struct Row {
        const char* model;
        float density, cell;
        int seed, biome;
    };
    // Static storage matters here: the plain list keeps pointers to these rows until the last
    // loop.
    static const Row rows[] = {{"grass_tuft", 0.8f, 1.35f, 7, 0}, {"grass_tuft_b", 0.35f, 2.4f, 19, 0}, {"grass_tall", 0.6f, 1.4f, 29, 1}};
    // Models with a plainer level: their near fields split in two, added once every row stands.
    std::vector<std::pair<const Row*, eng::MeshPtr>> plain;
    for (const Row& row : rows) {
        if (_models.exists && !_models.exists(row.model)) continue;
        const TreeProto& proto = tree_proto(row.model);
        if (proto.lod0.empty() || !proto.lod0.front().mesh) continue;
        const MeshPart part = proto.lod0.front();
        native::GrassField* near =
            make_field(std::string("Grass_") + row.model, part.mesh, false, 60.0f, row.cell, row.density, row.seed, row.biome);
        if (!proto.lod1.empty() && proto.lod1.front().mesh) {
            // Its own copy of the mesh and material, so its distances are its own.
            const eng::Mesh& src = *proto.lod1.front().mesh;
            auto copy = std::make_shared<eng::Mesh>();
            copy->name = src.name;
            for (size_t si = 0; si < src.surface_count(); ++si) {
                const auto& surf = src.surface(si);
                copy->add_surface(surf.arrays, surf.material ? surf.material->duplicate() : nullptr);
            }
            near->set_meta("split", true);
            plain.emplace_back(&row, copy);
        }
        auto shot = std::make_shared<ImpostorShot>();
        eng::Task t = Impostor::bake(this, {part}, 128, shot);
        co_await t;
        auto mat = billboard_material(shot->tex ? shot->tex : blank_picture());
        mat->set_param("grass", 1.0f);
        mat->alpha_cut = 0.4f;
        // The floor of 0.1 keeps the quad from collapsing when the bake leaves a width or height
        // of zero.
        auto quad = Impostor::quad(std::max(shot->w, 0.1f), std::max(shot->h, 0.1f));
        quad->set_surface_material(0, mat);
        // The flat field reaches further with a coarser grid and its own seed. For grass_tuft the
        // cell becomes 1.35 * 1.6 = 2.16, the density 0.72 and the seed 108.
        make_field(std::string("Grass_") + row.model + "_flat", quad, true, 140.0f, row.cell * 1.6f, row.density * 0.9f,
                   row.seed + 101, row.biome);
    }
    // The same seed and grid as the near field: the same tufts, each drawn by one of the two.
    for (auto& [row, mesh] : plain)
        make_field(std::string("Grass_") + row->model + "_lod1", mesh, false, 60.0f, row->cell, row->density, row->seed,
                   row->biome)
            ->set_meta("plain", true);
}

// The radius given here is only a starting value, which set_grass_ranges replaces. The order of
// calls matters as well, since update_focus lets earlier fields rebuild first.
native::GrassField* Vegetation::make_field(const std::string& name, eng::MeshPtr mesh, bool flat, float radius,
                                           float cell, float density, int seed, int biome) {
    auto* f = add<native::GrassField>(name);
    f->radius = radius;
    f->cell = cell;
    f->density = density;
    f->seed = seed;
    f->biome = biome;
    f->set_meta("flat", flat);
    f->cast_shadow = eng::MeshInstance::Shadow::Off;
    f->setup(std::move(mesh), scatter);
    grass.push_back(f);
    return f;
}

// Spreads one species' points to every store that needs them. All levels and colliders are made
// from the same list, and this is what lets remove_tree find the same tree again in each of them.
void Vegetation::plant(const std::string& model, const native::VegPoints& pts, const VegKind& kind) {
    if (pts.empty()) return;
    // Low plants are left out of the baked shade: bush_b with a crown radius of 1.3 adds none,
    // while bush_green_a with 1.6 does. Once finish_canopy has run there is no collector and this
    // step is skipped.
    if (kind.crown_r >= 1.5f && _canopy) _canopy->add(pts, kind.crown_r, kind.crown_h, kind.crown_d);
    const TreeProto& proto = tree_proto(model);
    if (proto.lod0.empty()) return;
    if (!trunks) trunks = add<native::TrunkField>("Trunks");
    for (const BoxRecord& b : proto.boxes) trunks->add(pts, b.size, b.xform, TRUNK_CELL);
    // Only plants with a collision box enter the tree grid, so others cannot be hit by tree_on_ray
    // or removed. Rocks keep their colliders but are deliberately not trees.
    if (!proto.boxes.empty() && !starts_with(model, "rock")) {
        uint16_t id = model_index(model);
        for (size_t i = 0; i + 4 <= pts.size(); i += 4) {
            native::VegCell c = native::VegBuilder::cell_of(pts[i], pts[i + 1], TREE_CELL);
            grid_make(c).push_back(GridTree{id, pts[i], pts[i + 1], pts[i + 2], pts[i + 3]});
        }
    }
    // What soldiers can take cover by: trunks that stop bullets, bushes that only hide.
    if (scatter) {
        if (is_tree(model) && !proto.boxes.empty())
            scatter->cover().add(pts, _trunk_dims[model_index(model)].radius, true);
        else if (starts_with(model, "bush") && kind.crown_r > 0)
            scatter->cover().add(pts, 0.6f * kind.crown_r, false);
    }
    const float near_end = kind.near > 0 ? kind.near : NEAR;
    const float far_end = kind.far > 0 ? kind.far : FAR;
    const bool has_far = !proto.lod1.empty();
    const bool tree = is_tree(model);
    // Cells grow with the viewing distance so that far levels do not need countless nodes. A near
    // end of 30 gives 18, raised to 48, and 360 gives 216, lowered to 160. A far end of 420 gives
    // 147 for the next level.
    make_layer(model, std::clamp(0.6f * near_end, 48.0f, 160.0f), 0, kind, has_far, tree, proto.lod0, pts);
    // The suffixes "_lod1" and "_flat" are rebuilt by remove_tree to find these layers, so they
    // must be changed in both places.
    if (has_far)
        make_layer(model + "_lod1", std::clamp(0.35f * far_end, 128.0f, 512.0f), 1, kind, true, false, proto.lod1, pts);
    if (tree) {
        // The flat level: the model's picture on an upright quad, painted once the bake is done.
        const ImpostorFrame f = Impostor::frame_of(proto.lod0);
        MeshPart quad;
        quad.mesh = Impostor::quad(f.valid ? f.w : 1.0f, f.valid ? f.h : 1.0f);
        quad.mesh->set_surface_material(0, billboard_material(blank_picture()));
        make_layer(model + "_flat", 1024.0f, 2, kind, true, false, {quad}, pts);
        // The index is that of the layer just appended, so this line has to follow make_layer
        // directly.
        _pending_bakes.push_back({layers.size() - 1, proto.lod0});
    }
}

// Builds one drawing level of a species: its parts, its instance buffers by cell and its place in
// the stream. No nodes are created here; load_cell does that when the stream asks for a cell.
void Vegetation::make_layer(const std::string& name, float cell, int role, const VegKind& kind, bool has_next,
                            bool shadows, const std::vector<MeshPart>& parts, const native::VegPoints& pts) {
    VegLayer layer;
    layer.name = name;
    layer.cell = cell;
    layer.role = role;
    layer.near0 = kind.near > 0 ? kind.near : NEAR;
    layer.far0 = kind.far > 0 ? kind.far : FAR;
    layer.has_next = has_next;
    layer.shadows = shadows;
    // The layer's own copies of the meshes and of their shader materials, so that its distance
    // band can be set on them alone.
    for (const MeshPart& src : parts) {
        MeshPart part = src;
        if (src.mesh) {
            auto copy = std::make_shared<eng::Mesh>();
            copy->name = src.mesh->name;
            for (size_t si = 0; si < src.mesh->surface_count(); ++si) {
                const auto& surf = src.mesh->surface(si);
                eng::MaterialPtr mat = surf.material;
                // Only shader materials are copied, since only they receive the distance
                // parameters. Plain materials stay shared with the source mesh.
                if (mat && !mat->shader_name.empty()) {
                    mat = mat->duplicate();
                    layer.mats.push_back(mat);
                }
                copy->add_surface(surf.arrays, mat);
            }
            part.mesh = copy;
        }
        layer.parts.push_back(std::move(part));
    }
    // Every cell lists a buffer for every part.
    std::vector<eng::Transform> xforms;
    for (const MeshPart& part : layer.parts) xforms.push_back(part.xform);
    layer.cells = native::VegBuilder::part_buffers(pts, cell, xforms, Y_OFFSET);
    std::vector<native::VegCell> keys;
    for (const auto& [key, list] : layer.cells) keys.push_back(key);
    _layer_index[name] = layers.size();
    layers.push_back(std::move(layer));
    // The stream numbers its layers by order of arrival, so this call must be paired with the
    // push_back above. set_layer_range comes last because it addresses both by that one index.
    stream.add_layer(cell, keys);
    set_layer_range(layers.size() - 1);
}

// Lays a closed crown shade over the jungle from a jittered grid, independent of where single
// trees stand. Spots that are mostly outside the biome, or excluded, are left open.
void Vegetation::canopy_points() {
    if (!_canopy) return;
    native::VegRandom rng(4242);
    native::VegPoints pts;
    for (int i = 0;; ++i) {
        // Positions are computed from the index and not by repeated adding, so rounding errors do
        // not build up across the grid.
        float gx = BOUNDS_JUNGLE[0] + CANOPY_STEP * float(i);
        if (!(gx < BOUNDS_JUNGLE[1])) break;
        for (int j = 0;; ++j) {
            float gz = BOUNDS_JUNGLE[2] + CANOPY_STEP * float(j);
            if (!(gz < BOUNDS_JUNGLE[3])) break;
            // The two offsets are drawn for every grid point, but rotation and scale only for
            // accepted ones. A changed zone or exclusion therefore also shifts the points that
            // follow it.
            float x = gx + rng.range(-9.0f, 9.0f);
            float z = gz + rng.range(-9.0f, 9.0f);
            if (scatter->biome_weight(x, z) > 0.45f && !scatter->is_excluded(x, z)) {
                float rot = rng.angle();
                float sc = rng.range(0.8f, 1.25f);
                pts.insert(pts.end(), {x, z, rot, sc});
            }
        }
    }
    _canopy->add(pts, 17.0f, 14.0f, 0.5f);
}

// Turns the collected shade into a texture and publishes it to the shaders. Without a renderer the
// result still remains in shadow_tex, and a second call does nothing.
void Vegetation::finish_canopy() {
    if (!_canopy) return;
    shadow_tex = _canopy->image(2);
    _canopy.reset();
    if (eng::Renderer* r = eng::Renderer::of(this); r && shadow_tex.width > 0) {
        eng::Image img(shadow_tex.width, shadow_tex.height);
        for (size_t i = 0; i < shadow_tex.data.size(); ++i) {
            uint8_t v = shadow_tex.data[i];
            img.pixels[i * 4 + 0] = img.pixels[i * 4 + 1] = img.pixels[i * 4 + 2] = v;
            img.pixels[i * 4 + 3] = 255;
        }
        auto tex = eng::Texture::from_image(std::move(img), false);
        // The pixels hold shade amounts, not colours, so they must not go through an sRGB
        // conversion.
        tex->srgb = false;
        tex->repeat = false;
        r->set_global("g_canopy", tex);
        // Holds the origin and the inverse size, so a shader can get texture coordinates by one
        // subtraction and one multiplication. For x = 2450 this gives (2450 + 2800) / 10500 = 0.5.
        r->set_global("g_canopy_rect", eng::Vec4(SHADOW_X0, SHADOW_Z0, 1.0f / (SHADOW_X1 - SHADOW_X0),
                                                 1.0f / (SHADOW_Z1 - SHADOW_Z0)));
        // Trees cast real shadows at their near level here, so the baked shade stays off until
        // the shadow choice of the graphics settings says otherwise.
        r->set_global("g_canopy_on", 0.0f);
    }
}

// Looks a cell up in the dense array if it lies inside the fixed window, otherwise in the map.
// Null means that there are no trees to look at. The subtraction is done in 64 bits so that
// extreme cell coordinates cannot overflow.
const std::vector<Vegetation::GridTree>* Vegetation::grid_at(const native::VegCell& c) const {
    const int64_t x = int64_t(c.x) - GRID_X0, z = int64_t(c.z) - GRID_Z0;
    if (x >= 0 && x < GRID_NX && z >= 0 && z < GRID_NZ) {
        if (_dense.empty()) return nullptr;
        const auto& v = _dense[size_t(z) * GRID_NX + size_t(x)];
        return v.empty() ? nullptr : &v;
    }
    auto it = _grid.find(c);
    return it == _grid.end() ? nullptr : &it->second;
}

// Reuses the const lookup so that both versions share one rule. Casting const away is valid
// because this overload is called on a non-const object.
std::vector<Vegetation::GridTree>* Vegetation::grid_at(const native::VegCell& c) {
    return const_cast<std::vector<GridTree>*>(static_cast<const Vegetation*>(this)->grid_at(c));
}

// Must choose between array and map by the same test as grid_at, or trees would be stored where no
// lookup finds them. The array is allocated at the first tree inside the window.
std::vector<Vegetation::GridTree>& Vegetation::grid_make(const native::VegCell& c) {
    const int64_t x = int64_t(c.x) - GRID_X0, z = int64_t(c.z) - GRID_Z0;
    if (x >= 0 && x < GRID_NX && z >= 0 && z < GRID_NZ) {
        if (_dense.empty()) _dense.resize(size_t(GRID_NX) * GRID_NZ);
        return _dense[size_t(z) * GRID_NX + size_t(x)];
    }
    return _grid[c];
}

size_t Vegetation::grid_size() const {
    size_t n = 0;
    for (const auto& v : _dense) n += v.size();
    for (const auto& [k, v] : _grid) n += v.size();
    return n;
}

// Finds the trunk met first on the way from a to b, treating trunks as upright cylinders standing
// on height 0. The returned point is where the segment passes closest to the trunk's axis, not
// where it enters the bark.
std::optional<TreeHit> Vegetation::tree_on_ray(const eng::Vec3& a, const eng::Vec3& b) const {
    const float dx = b.x - a.x, dz = b.z - a.z;
    const float len2 = dx * dx + dz * dz;
    const float len = std::sqrt(len2);
    // A vertical (or degenerate) segment hits no trunk, and is never normalised.
    if (!(len >= 0.01f) || !std::isfinite(len) || !std::isfinite(a.y) || !std::isfinite(b.y)) return std::nullopt;
    // Keeps samples less than 8 units apart: a length of 100 gives 13 steps of about 7.7. The cap
    // bounds the work and takes effect only beyond 131072 units.
    const int steps = int(std::min(len / 8.0f, 16384.0f)) + 1;
    // Samples move monotonically along x and z, so a cell met again always lies in the 3 by 3
    // block of the sample just before: testing that block visits each cell once.
    native::VegCell prev{0, 0};
    bool have_prev = false;
    const GridTree* best = nullptr;
    // Any real u lies between 0 and 1, so 2 lets the first hit win. On equal values the trunk
    // visited earlier is kept.
    float best_u = 2.0f;
    eng::Vec3 best_p(0.0f);
    for (int i = 0; i <= steps; ++i) {
        float t = float(i) / float(steps);
        native::VegCell c = native::VegBuilder::cell_of(a.x + dx * t, a.z + dz * t, TREE_CELL);
        if (have_prev && c == prev) continue;
        for (int ox = -1; ox <= 1; ++ox)
            for (int oz = -1; oz <= 1; ++oz) {
                native::VegCell k{c.x + ox, c.z + oz};
                if (have_prev && std::abs(k.x - prev.x) <= 1 && std::abs(k.z - prev.z) <= 1) continue;
                const std::vector<GridTree>* list = grid_at(k);
                if (!list) continue;
                for (const GridTree& g : *list) {
                    const Trunk& tr = _trunk_dims[g.model];
                    float r = tr.radius * g.scale;
                    float u = ((g.x - a.x) * dx + (g.z - a.z) * dz) / len2;
                    // Clamping makes a trunk that overlaps either end of the segment count as a
                    // hit, even if its axis lies beyond that end.
                    u = std::clamp(u, 0.0f, 1.0f);
                    float px = a.x + dx * u, pz = a.z + dz * u;
                    float ex = g.x - px, ez = g.z - pz;
                    if (ex * ex + ez * ez > r * r) continue;
                    float y = a.y + (b.y - a.y) * u;
                    // The small allowance below 0 accepts shots that end slightly under the
                    // ground, and the upper limit grows with the tree's scale.
                    if (y < -0.2f || y > tr.height * g.scale) continue;
                    if (u < best_u) {
                        best_u = u;
                        best = &g;
                        best_p = eng::Vec3(px, y, pz);
                    }
                }
            }
        prev = c;
        have_prev = true;
    }
    if (!best) return std::nullopt;
    return TreeHit{TreeKey{_model_names[best->model], best->x, best->z, best->rot, best->scale}, best_p};
}

// Lists trees whose axis is strictly closer than r in the ground plane; height and trunk radius
// play no part. A radius that is zero, negative or not finite gives an empty list.
std::vector<TreeKey> Vegetation::trees_near(const eng::Vec3& p, float r) const {
    std::vector<TreeKey> out;
    if (!(r > 0.0f) || !std::isfinite(p.x) || !std::isfinite(p.z) || !std::isfinite(r)) return out;
    native::VegCell lo = native::VegBuilder::cell_of(p.x - r, p.z - r, TREE_CELL);
    native::VegCell hi = native::VegBuilder::cell_of(p.x + r, p.z + r, TREE_CELL);
    std::vector<native::VegCell> cells;
    // Computed in double because the product of two large cell spans would overflow an integer.
    const double span = (double(hi.x) - lo.x + 1) * (double(hi.z) - lo.z + 1);
    if (span > double(GRID_NX) * GRID_NZ) {
        // A huge radius: walk the planted cells instead of the empty ones around them.
        for (size_t i = 0; i < _dense.size(); ++i)
            if (!_dense[i].empty()) {
                // Reverses the index formula of grid_at, z * GRID_NX + x, to recover the cell.
                native::VegCell k{int32_t(i % GRID_NX) + GRID_X0, int32_t(i / GRID_NX) + GRID_Z0};
                if (k.x >= lo.x && k.x <= hi.x && k.z >= lo.z && k.z <= hi.z) cells.push_back(k);
            }
        for (const auto& [k, v] : _grid)
            if (k.x >= lo.x && k.x <= hi.x && k.z >= lo.z && k.z <= hi.z) cells.push_back(k);
        // Sorting makes the order of the result independent of how the map happens to iterate.
        std::sort(cells.begin(), cells.end());
    } else {
        for (int32_t x = lo.x; x <= hi.x; ++x)
            for (int32_t z = lo.z; z <= hi.z; ++z) cells.push_back({x, z});
    }
    for (const native::VegCell& k : cells) {
        const std::vector<GridTree>* list = grid_at(k);
        if (!list) continue;
        for (const GridTree& g : *list) {
            float ex = g.x - p.x, ez = g.z - p.z;
            if (ex * ex + ez * ez < r * r) out.push_back(TreeKey{_model_names[g.model], g.x, g.z, g.rot, g.scale});
        }
    }
    return out;
}

// Compares the floats exactly, so a key has to be passed on unchanged from tree_on_ray or
// trees_near. A rounded or recomputed position does not match.
bool Vegetation::has_tree(const TreeKey& key) const {
    auto mid = _model_ids.find(key.model);
    if (mid == _model_ids.end() || !std::isfinite(key.x) || !std::isfinite(key.z)) return false;
    const std::vector<GridTree>* cell = grid_at(native::VegBuilder::cell_of(key.x, key.z, TREE_CELL));
    if (!cell) return false;
    return std::any_of(cell->begin(), cell->end(), [&](const GridTree& g) {
        return g.model == mid->second && g.x == key.x && g.z == key.z && g.rot == key.rot && g.scale == key.scale;
    });
}

// Fells one planted tree and returns whether it was there, so a second call with the same key
// returns false and changes nothing unless an identical tree was planted twice.
bool Vegetation::remove_tree(const TreeKey& key) {
    auto mid = _model_ids.find(key.model);
    if (mid == _model_ids.end() || !std::isfinite(key.x) || !std::isfinite(key.z)) return false;
    std::vector<GridTree>* cell = grid_at(native::VegBuilder::cell_of(key.x, key.z, TREE_CELL));
    if (!cell) return false;
    auto& list = *cell;
    auto found = std::find_if(list.begin(), list.end(), [&](const GridTree& g) {
        return g.model == mid->second && g.x == key.x && g.z == key.z && g.rot == key.rot && g.scale == key.scale;
    });
    // Not a planted tree: nothing is removed by position alone.
    if (found == list.end()) return false;
    list.erase(found);
    if (trunks) trunks->remove_near(key.x, key.z, 0.6f);
    if (scatter) scatter->cover().remove_near(key.x, key.z, 0.05f);

    // Uses the same scale, rotation and Y_OFFSET as planting did, because hide_instance recognises
    // instances by their resulting position.
    const eng::Transform tree = native::VegBuilder::tree_transform(key.x, key.z, key.rot, key.scale, Y_OFFSET);
    const TreeProto& proto = tree_proto(key.model);
    auto xforms = [](const std::vector<MeshPart>& parts) {
        std::vector<eng::Transform> out;
        for (const MeshPart& p : parts) out.push_back(p.xform);
        return out;
    };
    hide_instance(key.model, xforms(proto.lod0), tree, key.x, key.z);
    hide_instance(key.model + "_lod1", xforms(proto.lod1), tree, key.x, key.z);
    // The flat level has a single quad with no transform of its own, hence the one identity entry.
    hide_instance(key.model + "_flat", {eng::Transform()}, tree, key.x, key.z);
    return true;
}

// Hides one tree in one layer by collapsing its instances. A layer that was never made, such as
// "_lod1" for a model without a far level, is passed over. The cell is computed anew here because
// each layer has its own cell size.
void Vegetation::hide_instance(const std::string& layer_name, const std::vector<eng::Transform>& parts,
                               const eng::Transform& tree, float x, float z) {
    auto li = _layer_index.find(layer_name);
    if (li == _layer_index.end()) return;
    VegLayer& layer = layers[li->second];
    const native::VegCell c = native::VegBuilder::cell_of(x, z, layer.cell);
    auto ci = layer.cells.find(c);
    if (ci == layer.cells.end()) return;
    for (size_t pi = 0; pi < ci->second.size() && pi < parts.size(); ++pi) {
        native::VegInstances& buf = ci->second[pi];
        if (buf.empty()) continue;
        // A part's instance lies at the tree's transform times the part's own, so a crown set off
        // from the trunk is sought at its own origin. The tolerance of 0.05 on each axis absorbs
        // rounding.
        const eng::Vec3 want = (tree * parts[pi]).origin;
        for (size_t i = 0; i + native::INSTANCE_STRIDE <= buf.size(); i += native::INSTANCE_STRIDE) {
            float* m = &buf[i];
            if (std::fabs(m[3] - want.x) > 0.05f || std::fabs(m[7] - want.y) > 0.05f ||
                std::fabs(m[11] - want.z) > 0.05f)
                continue;
            // Zeroing the 3 by 3 part shrinks the instance to a point while elements 3, 7 and 11
            // keep its position. Erasing it would shift the indices of all later instances. The
            // buffer is also what load_cell reads, so the tree stays gone when the cell streams in
            // again.
            for (int row = 0; row < 3; ++row)
                for (int col = 0; col < 3; ++col) m[row * 4 + col] = 0.0f;
            const int index = int(i / native::INSTANCE_STRIDE);
            if (instance_hidden) instance_hidden(layer, c, int(pi), index, eng::Vec3(m[3], m[7], m[11]));
            // A loaded cell shows the change at once.
            if (auto n = layer.nodes.find(c); n != layer.nodes.end())
                for (eng::MultiMeshInstance* node : n->second) {
                    const int* npi = node->get_meta<int>("pi");
                    if (!npi || *npi != int(pi) || !node->multimesh || index >= node->multimesh->instance_count()) continue;
                    node->multimesh->set_transform(index, eng::Transform(eng::Mat3(0.0f), want));
                }
            // One instance per part is enough, so a twin at the same spot stays visible.
            break;
        }
    }
}

// Connects the graphics settings to the shadow and distance code. Each time the callback runs, the
// values reach the layers and grass fields that exist at that moment. Without a Settings object
// nothing is connected.
void Vegetation::follow_settings() {
    if (Settings* s = Settings::of(this))
        s->follow_graphics(this, [this](const GraphicsValues& g) {
            set_tree_shadows(g.get(gfx::tree_shadows));
            apply_ranges(g);
        });
}

}  // namespace game
