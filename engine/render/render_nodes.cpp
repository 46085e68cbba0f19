/*
 * Connects scene nodes to what the renderer draws. On entering the tree a visual node finds its
 * world, the closest one owned by a viewport above it or else the renderer's, and adds itself to
 * the list for its kind; on leaving it removes itself from that same world. Cameras attach to the
 * nearest viewport if there is one, and only otherwise to a world. Overlays and viewports register
 * with the renderer directly.
 */
#include "engine/render/render_nodes.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/scene_tree.h"
#include "engine/render/particles.h"
#include "engine/render/renderer.h"
#include "engine/render/viewport.h"

namespace eng {

// The order matters: particles.cpp repeats the value 6 for K_PARTICLES, so new kinds belong after
// it.
enum Kind { K_MESH, K_MULTI, K_SUN, K_OMNI, K_SPOT, K_DECAL, K_PARTICLES };

namespace {
// The search starts at the parent, so a viewport doesn't find itself.
Viewport* nearest_viewport(const Node* n) {
    for (Node* p = n->parent(); p; p = p->parent())
        if (auto* v = dynamic_cast<Viewport*>(p)) return v;
    return nullptr;
}

// Viewports without a world of their own are passed over, so their contents land in the world
// further out. Null when there is no renderer either.
RenderWorld* world_of(const Node* n) {
    for (Node* p = n->parent(); p; p = p->parent())
        if (auto* v = dynamic_cast<Viewport*>(p))
            if (v->has_own_world()) return v->own_world();
    Renderer* r = Renderer::of(n);
    return r ? &r->world() : nullptr;
}
}  // namespace

// ---- RenderWorld

namespace {
template <class T>
void put_slot(std::vector<T*>& list, VisualInstance* v, int& slot) {
    // The node remembers its index, which lets drop remove it without a search.
    slot = int(list.size());
    list.push_back(static_cast<T*>(v));
}
}  // namespace

// Lists are unordered: the renderer sorts what it draws, so leaving swaps in the last entry.
template <class T>
void RenderWorld::drop(std::vector<T*>& list, VisualInstance* v) {
    int i = v->_slot;
    // The slot is used only if the entry there really is this node; otherwise a search finds it,
    // and a node not in the list is ignored.
    if (i < 0 || size_t(i) >= list.size() || list[size_t(i)] != v) {
        auto it = std::find(list.begin(), list.end(), static_cast<T*>(v));
        if (it == list.end()) return;
        i = int(it - list.begin());
    }
    // Moving the last entry into the gap must also update that entry's slot. Dropping A from A, B,
    // C leaves C, B with C at slot 0. If v is itself the last entry it gets slot i here, so
    // resetting it to -1 has to come afterwards.
    list[size_t(i)] = list.back();
    static_cast<VisualInstance*>(list[size_t(i)])->_slot = i;
    list.pop_back();
    v->_slot = -1;
}

void RenderWorld::add(VisualInstance* v, int kind) {
    switch (kind) {
    case K_MESH: put_slot(meshes, v, v->_slot); break;
    case K_MULTI: put_slot(multimeshes, v, v->_slot); break;
    case K_SUN: put_slot(suns, v, v->_slot); break;
    case K_OMNI:
    case K_SPOT: put_slot(lights, v, v->_slot); break;
    case K_DECAL: put_slot(decals, v, v->_slot); break;
    case K_PARTICLES: put_slot(particles, v, v->_slot); break;
    default: break;
    }
}

void RenderWorld::remove(VisualInstance* v, int kind) {
    switch (kind) {
    case K_MESH: drop(meshes, v); break;
    case K_MULTI: drop(multimeshes, v); break;
    case K_SUN: drop(suns, v); break;
    case K_OMNI:
    case K_SPOT: drop(lights, v); break;
    case K_DECAL: drop(decals, v); break;
    case K_PARTICLES: drop(particles, v); break;
    default: break;
    }
}

void RenderWorld::add_camera(Camera* c) { cameras.push_back(c); }

void RenderWorld::remove_camera(Camera* c) {
    std::erase(cameras, c);
    // Clears the pointer to a camera that is leaving; camera() then falls back to the first one
    // still registered.
    if (current_camera == c) current_camera = nullptr;
}

Camera* RenderWorld::camera() const {
    if (current_camera) return current_camera;
    return cameras.empty() ? nullptr : cameras.front();
}

// The first visible light in the list wins. Removal reorders the list, so with several visible
// suns the choice can change when one leaves.
DirectionalLight* RenderWorld::sun() const {
    for (auto* s : suns)
        if (s->is_visible_in_tree()) return s;
    return nullptr;
}

// ---- VisualInstance

void VisualInstance::set_layer(int layer, bool on) {
    // Layers count from 1 and map to 32 bits, so layer 1 is bit 0 and layer 32 is bit 31. Others
    // are ignored.
    if (layer < 1 || layer > 32) return;
    uint32_t bit = 1u << (layer - 1);
    layers = on ? (layers | bit) : (layers & ~bit);
}

void VisualInstance::_enter_tree() {
    // The world is kept for _exit_tree, so the node leaves the world it joined. kind() must give
    // the same list both times.
    _world = world_of(this);
    if (_world) _world->add(this, kind());
}

void VisualInstance::_exit_tree() {
    if (_world) _world->remove(this, kind());
    _world = nullptr;
}

// ---- MeshInstance

int MeshInstance::kind() const { return K_MESH; }

void MeshInstance::set_surface_override(size_t i, MaterialPtr m) {
    // Slots added by the resize are null, which active_material treats as no override.
    if (_overrides.size() <= i) _overrides.resize(i + 1);
    _overrides[i] = std::move(m);
}

MaterialPtr MeshInstance::surface_override(size_t i) const { return i < _overrides.size() ? _overrides[i] : nullptr; }

// The override for the whole instance comes first, then the one for the surface, then the mesh's
// own material.
MaterialPtr MeshInstance::active_material(size_t i) const {
    if (material_override) return material_override;
    if (i < _overrides.size() && _overrides[i]) return _overrides[i];
    if (mesh && i < mesh->surface_count()) return mesh->surface(i).material;
    return nullptr;
}

void MeshInstance::set_bone_matrices(std::vector<Mat4> m) {
    _bones = std::move(m);
    // The counter shows that the matrices changed without comparing them.
    ++_bones_version;
}

Aabb MeshInstance::world_aabb() const {
    if (!mesh) return {};
    // custom_aabb replaces the mesh bounds and is in the node's local space, as it goes through
    // the same transform.
    return (custom_aabb.valid ? custom_aabb : mesh->aabb()).transformed(global_transform());
}

int MultiMeshInstance::kind() const { return K_MULTI; }

Aabb MultiMeshInstance::world_aabb() const {
    if (!multimesh) return {};
    return multimesh->aabb().transformed(global_transform());
}

// ---- Camera

void Camera::set_perspective(float fov_deg, float near_m, float far_m) {
    projection = Projection::Perspective;
    fov = fov_deg;
    near = near_m;
    far = far_m;
}

void Camera::set_orthographic(float size_m, float near_m, float far_m) {
    projection = Projection::Orthographic;
    size = size_m;
    near = near_m;
    far = far_m;
}

void Camera::_enter_tree() {
    _viewport = nearest_viewport(this);
    if (_viewport) {
        // The first camera to enter becomes current; later ones wait for make_current.
        if (!_viewport->camera()) _viewport->set_camera(this);
        return;
    }
    _world = world_of(this);
    if (_world) _world->add_camera(this);
}

void Camera::_exit_tree() {
    // Clears the viewport only if this camera is the current one, so another camera's place isn't
    // disturbed.
    if (_viewport && _viewport->camera() == this) _viewport->set_camera(nullptr);
    _viewport = nullptr;
    if (_world) _world->remove_camera(this);
    _world = nullptr;
}

// Has no effect outside the tree, where both pointers are null.
void Camera::make_current() {
    if (_viewport) _viewport->set_camera(this);
    else if (_world) _world->current_camera = this;
}

bool Camera::is_current() const {
    if (_viewport) return _viewport->camera() == this;
    return _world && _world->camera() == this;
}

Mat4 Camera::projection_matrix(float aspect) const {
    // Keeps near above zero and far beyond near, as the projection divides by their difference.
    // With near 5 and far 1, far becomes 5.005.
    float n = std::max(near, 1e-4f), f = std::max(far, n * 1.001f);
    if (projection == Projection::Orthographic) {
        // size is the full visible height; the width follows from the aspect.
        float h = size * 0.5f, w = h * aspect;
        return glm::ortho(-w, w, -h, h, n, f);
    }
    return glm::perspective(glm::radians(std::clamp(fov, 1.0f, 179.0f)), aspect, n, f);
}

Mat4 Camera::view_matrix() const {
    // Scale inherited from parents is stripped, otherwise it would stretch the view.
    Transform t = global_transform().orthonormalized();
    return t.inverse().to_mat4();
}

Vec3 Camera::project(const Vec3& world, const Vec2& view_size) const {
    float aspect = view_size.y > 0 ? view_size.x / view_size.y : 1.0f;
    Vec4 c = projection_matrix(aspect) * view_matrix() * Vec4(world, 1.0f);
    // With w near zero the point has no finite screen position, so the result carries a negative
    // depth like a point behind the camera.
    if (std::abs(c.w) < 1e-9f) return Vec3(0, 0, -1);
    Vec3 ndc = Vec3(c) / c.w;
    // Pixels count from the top left, so y is flipped: the centre of an 800 by 600 view is (400,
    // 300). In perspective, z is the distance in front of the camera.
    return Vec3((ndc.x * 0.5f + 0.5f) * view_size.x, (0.5f - ndc.y * 0.5f) * view_size.y, c.w);
}

Vec3 Camera::unproject_dir(const Vec2& pixel, const Vec2& view_size) const {
    float aspect = view_size.y > 0 ? view_size.x / view_size.y : 1.0f;
    Mat4 inv = glm::inverse(projection_matrix(aspect) * view_matrix());
    Vec2 ndc(pixel.x / view_size.x * 2.0f - 1.0f, 1.0f - pixel.y / view_size.y * 2.0f);
    // Two depths under the same pixel give two points on its ray once divided by w. Their
    // difference is the direction, which also works for orthographic cameras, where all rays are
    // parallel.
    Vec4 a = inv * Vec4(ndc, -1.0f, 1.0f), b = inv * Vec4(ndc, 1.0f, 1.0f);
    return glm::normalize(Vec3(b) / b.w - Vec3(a) / a.w);
}

// ---- lights, decals

Vec3 DirectionalLight::direction() const {
    // The light shines along the node's local -Z axis.
    return glm::normalize(-global_transform().basis[2]);
}
int DirectionalLight::kind() const { return K_SUN; }
int OmniLight::kind() const { return K_OMNI; }
int SpotLight::kind() const { return K_SPOT; }
int Decal::kind() const { return K_DECAL; }

Aabb Decal::world_aabb() const {
    Aabb a;
    // The box is centred on the node, so size is its full extent on each axis.
    a.expand(-size * 0.5f);
    a.expand(size * 0.5f);
    return a.transformed(global_transform());
}

// ---- ScreenOverlay

void ScreenOverlay::_enter_tree() {
    _renderer = Renderer::of(this);
    if (_renderer) _renderer->add_overlay(this);
}

void ScreenOverlay::_exit_tree() {
    if (_renderer) _renderer->remove_overlay(this);
    _renderer = nullptr;
}

// ---- Viewport

Viewport::Viewport(std::string name, int w, int h, bool own_world)
    : Node(std::move(name)), _w(std::max(w, 1)), _h(std::max(h, 1)) {
    // Without its own world, the nodes below register further out and the viewport shares that
    // scene.
    if (own_world) _own_world = std::make_unique<RenderWorld>();
    _texture = std::make_shared<Texture>();
    _texture->repeat = false;
}

Viewport::~Viewport() = default;

void Viewport::set_size(int w, int h) {
    // At least one pixel each way, as in the constructor.
    _w = std::max(w, 1);
    _h = std::max(h, 1);
}

void Viewport::_enter_tree() {
    _renderer = Renderer::of(this);
    _drawn = 0;
    if (_renderer) _renderer->add_viewport(this);
}

void Viewport::_exit_tree() {
    if (_renderer) _renderer->remove_viewport(this);
    _renderer = nullptr;
}

// Outside the tree there is no renderer to read from, so the image is a default one.
Image Viewport::read_image() const { return _renderer ? _renderer->read_viewport(this) : Image(); }

}  // namespace eng
