/*
 * Sticks blood decals to a soldier's skeleton and keeps their number bounded. add finds the bone
 * nearest the wound, hangs the decal on an attachment that follows that bone, and records it in a
 * list stored as metadata on the model. count and clear work from that same list, so the model
 * passed to them must be the one given to add. The decals show on meshes that mark has put on the
 * blood layer, so mark has to run on the model as well.
 */
#include "game/combat/blood.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/anim/bone_attachment.h"
#include "engine/anim/skeleton.h"
#include "engine/core/node3d.h"
#include "engine/core/node_ref.h"
#include "engine/core/task.h"
#include "engine/io/paths.h"
#include "engine/render/render_nodes.h"
#include "engine/render/resources.h"
#include "engine/core/log.h"
#include "game/core/world.h"

namespace game {

namespace {

using DecalList = std::vector<eng::NodeRef<eng::Decal>>;

// The four splat pictures, loaded once per world.
struct BloodTextures {
    std::vector<eng::TexturePtr> tex;
    bool loaded = false;
};

// The returned list may hold fewer than four pictures, or none, when files fail to load; callers
// must check it for empty.
const std::vector<eng::TexturePtr>& splats(eng::Node* near) {
    static const std::vector<eng::TexturePtr> none;
    World* w = World::of(near);
    // Outside a world (a bare model) nothing keeps the pictures: no picture then.
    if (!w) return none;
    BloodTextures& t = w->get<BloodTextures>();
    if (!t.loaded) {
        // Set before loading, so a missing file is warned about once and not looked for again at
        // each hit.
        t.loaded = true;
        for (int i = 0; i < 4; ++i) {
            std::string file = "assets/textures/blood_splat_" + std::to_string(i) + ".png";
            std::string path = eng::Paths::resource(file);
            auto tex = path.empty() ? nullptr : eng::Texture::load_png(path);
            if (tex)
                t.tex.push_back(tex);
            else
                eng::Log::warn("нет текстуры " + file);
        }
    }
    return t.tex;
}

eng::Skeleton* first_skeleton(eng::Node* n) {
    if (auto* s = dynamic_cast<eng::Skeleton*>(n)) return s;
    for (auto& c : n->children())
        if (auto* s = first_skeleton(c.get())) return s;
    return nullptr;
}

float seg_dist2(const eng::Vec3& p, const eng::Vec3& a, const eng::Vec3& b) {
    eng::Vec3 ab = b - a;
    float len2 = glm::dot(ab, ab);
    // The clamp keeps the closest point between a and b; a bone of no length gives t = 0 and so
    // the distance to a. For a = (0,0,0), b = (2,0,0), p = (3,1,0), t is cut from 1.5 to 1 and the
    // result is 2. It stays squared because it is only compared.
    float t = len2 > 0.0f ? std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
    eng::Vec3 q = a + ab * t;
    return glm::dot(p - q, p - q);
}

eng::Task fade_out(eng::Decal* d) {
    float a0 = d->modulate.w;
    const int steps = 30;
    for (int i = 1; i <= steps; ++i) {
        co_await eng::seconds(Blood::CLEAR_SECONDS / steps);
        // Worked out from the starting alpha, not the last one, so the fade is linear: half of a0
        // is left at step 15 of 30.
        d->modulate.w = a0 * (1.0f - float(i) / float(steps));
    }
    d->queue_free();
}

}  // namespace

void Blood::mark(eng::Node* model) {
    if (!model) return;
    // Only meshes present now are marked; one attached to the model later needs another call.
    if (auto* v = dynamic_cast<eng::VisualInstance*>(model))
        if (dynamic_cast<eng::MeshInstance*>(model)) v->set_layer(LAYER, true);
    for (auto& c : model->children()) mark(c.get());
}

int Blood::nearest_bone(const eng::Skeleton& sk, const eng::Vec3& p) {
    int best = -1;
    float best_d = 0.0f;
    for (int i = 0; i < sk.bone_count(); ++i) {
        eng::Vec3 a = sk.bone_world_pose(i).origin;
        // A bone without children keeps b = a and counts as a point. With several children the one
        // with the lowest index gives the segment.
        eng::Vec3 b = a;
        for (int j = 0; j < sk.bone_count(); ++j)
            if (sk.bone_parent(j) == i) {
                b = sk.bone_world_pose(j).origin;
                break;
            }
        float d = seg_dist2(p, a, b);
        // The strict comparison leaves a tie, as at a shared joint, with the lower index.
        if (best < 0 || d < best_d) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

eng::Mat3 Blood::basis_for(const eng::Vec3& dir) {
    eng::Vec3 y = -glm::normalize(dir);
    eng::Vec3 down(0, -1, 0);
    eng::Vec3 z = down - y * glm::dot(down, y);
    // For a shot within about 6 degrees of vertical, down has almost no part across it, so a
    // perpendicular to world X is used. A level shot along +X takes the other branch: y =
    // (-1,0,0), z = (0,-1,0), x = (0,0,1).
    if (glm::dot(z, z) <= 0.01f)
        z = glm::normalize(glm::cross(y, eng::Vec3(1, 0, 0)));
    else
        z = glm::normalize(z);
    eng::Vec3 x = glm::normalize(glm::cross(y, z));
    return eng::Mat3(x, y, z);
}

void Blood::add(eng::Node3D* model, const eng::Vec3& at, const eng::Vec3& dir) {
    if (!model) return;
    if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z) || !std::isfinite(dir.x) ||
        !std::isfinite(dir.y) || !std::isfinite(dir.z) || glm::length(dir) < 1e-6f)
        return;
    eng::Skeleton* sk = first_skeleton(model);
    if (!sk || sk->bone_count() == 0) return;
    // 12 cm further along the shot, so the bone is chosen from inside the body and not from the
    // skin.
    eng::Vec3 p = at + 0.12f * glm::normalize(dir);
    int bone = nearest_bone(*sk, p);
    if (bone < 0) return;
    const std::string& bone_name = sk->bone_name(bone);

    // One attachment per bone, reused by later hits. The "blood" mark tells it apart from other
    // attachments on the same bone, such as those holding gear.
    eng::BoneAttachment* follow = nullptr;
    for (auto& c : sk->children())
        if (auto* b = dynamic_cast<eng::BoneAttachment*>(c.get()); b && b->has_meta("blood") && b->bone() == bone_name)
            follow = b;
    if (!follow) {
        follow = sk->add<eng::BoneAttachment>("Blood_" + bone_name, bone_name);
        follow->set_meta("blood", true);
        follow->follow(*sk);
    }

    // Seeded by the model and its count of hits: no shared state, still varied.
    auto* list = model->get_meta<DecalList>("blood");
    if (!list) {
        model->set_meta("blood", DecalList{});
        // Fetched again so that the pointer is to the list stored on the model, not to the
        // temporary just passed in.
        list = model->get_meta<DecalList>("blood");
    }
    std::erase_if(*list, [](const eng::NodeRef<eng::Decal>& r) { return !r.alive(); });
    std::mt19937 rng(uint32_t(model->instance_id() * 2654435761u) ^ uint32_t(list->size() * 40503u + 17u));
    eng::Mat3 b = basis_for(dir);
    // Up to 0.4 rad, about 23 degrees, either way around the line of the shot; b[1] is untouched,
    // so the decal still projects along it.
    float turn = std::uniform_real_distribution<float>(-0.4f, 0.4f)(rng);
    eng::Vec3 x = b[0] * std::cos(turn) + b[2] * std::sin(turn);
    eng::Vec3 z = glm::cross(x, b[1]);
    eng::Mat3 basis(x, b[1], z);
    float s = std::uniform_real_distribution<float>(0.18f, 0.28f)(rng);

    auto* decal = follow->add<eng::Decal>("BloodDecal");
    // Longer down the body than across: s = 0.2 gives 0.2 by 0.26. The 0.7 is the depth along the
    // shot.
    decal->size = eng::Vec3(s, 0.7f, 1.3f * s);
    const auto& tex = splats(model);
    if (!tex.empty()) decal->texture = tex[size_t(std::uniform_int_distribution<int>(0, int(tex.size()) - 1)(rng))];
    decal->cull_mask = LAYER_BIT;
    decal->upper_fade = 0.0f;
    decal->lower_fade = 0.0f;
    decal->normal_fade = 0.3f;
    eng::Transform world(basis, p);
    // Turns the world placement into one relative to the attachment, so the decal stays on the
    // wound as the bone moves.
    decal->set_transform(follow->global_transform().inverse() * world);

    list->push_back(decal);
    // New decals go to the back, so the front is the oldest: the eleventh hit removes the first.
    while (list->size() > size_t(MAX)) {
        if (auto* old = list->front().get()) old->queue_free();
        list->erase(list->begin());
    }
}

void Blood::clear(eng::Node* model) {
    if (!model) return;
    auto* list = model->get_meta<DecalList>("blood");
    if (!list) return;
    for (auto& r : *list)
        if (auto* d = r.get(); d && !d->is_queued_for_deletion()) d->start(fade_out(d));
    // Emptied at once while the fades still run: count drops to 0, new hits start a fresh list and
    // a second clear does not fade the same decals twice.
    list->clear();
}

int Blood::count(eng::Node* model) {
    auto* list = model ? model->get_meta<DecalList>("blood") : nullptr;
    if (!list) return 0;
    int n = 0;
    for (auto& r : *list) n += r.alive();
    return n;
}

}  // namespace game
