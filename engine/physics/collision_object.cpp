/*
 * Keeps a Bullet collision object in step with each physics node. Shape edits just mark the object
 * dirty; rebuild_now later takes it out of the world, joins its enabled shapes into one Bullet
 * shape, refreshes the pose and puts it back. Oversized boxes on static bodies become separate
 * tile objects that follow the main one. Node moves arrive through _transform_changed and become
 * Bullet poses in ObjectData::pose, while entering and leaving the tree adds and removes the
 * object. Bullet holds raw pointers to shapes and objects, so much of the ordering here exists to
 * keep them alive until Bullet has let go.
 */
#include "engine/physics/collision_object.h"

#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/physics/bullet_internal.h"
#include "engine/physics/rigid_body.h"

namespace eng {
namespace physics_detail {

btTransform bt(const Transform& t) {
    Transform o = t.orthonormalized();
    // The engine's basis is indexed column first, while btMatrix3x3 takes its values row by row,
    // hence the swapped indices. Scale is removed beforehand because a Bullet pose is expected to
    // be rigid.
    btMatrix3x3 m(o.basis[0][0], o.basis[1][0], o.basis[2][0],
                  o.basis[0][1], o.basis[1][1], o.basis[2][1],
                  o.basis[0][2], o.basis[1][2], o.basis[2][2]);
    return btTransform(m, bt(o.origin));
}

Transform gt(const btTransform& t) {
    const btMatrix3x3& m = t.getBasis();
    Mat3 b;
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) b[c][r] = float(m[r][c]);
    return Transform(b, gv(t.getOrigin()));
}

// The entry owns whatever its Bullet shape points into, such as mesh arrays and the shared tile
// box, so it has to outlive any use of that shape.
std::unique_ptr<ShapeEntry> make_shape_entry(const Shape& s) {
    auto e = std::make_unique<ShapeEntry>();
    e->desc = s;
    const Vec4& p = s.params;
    switch (s.kind) {
        case Shape::Kind::Box: {
            // Contacts and rays against a box are solved iteratively, to a tolerance that grows
            // with the box: a kilometres-wide ground box is built of tiles so small bodies still
            // rest on its top to the millimetre.
            constexpr float TILE = 512.0f;
            int n[3];
            // A 2000 wide box gives ceil(3.9) = 4 tiles of 500 along that axis; a box of up to 512
            // on each axis stays a single btBoxShape. The lower bound of 1 avoids dividing by zero
            // for a flat box.
            for (int a = 0; a < 3; ++a) n[a] = std::max(1, int(std::ceil(p[a] / TILE)));
            if (n[0] * n[1] * n[2] == 1) {
                e->shape = std::make_unique<btBoxShape>(btVector3(p.x, p.y, p.z) * 0.5f);
                break;
            }
            btVector3 tile(p.x / n[0], p.y / n[1], p.z / n[2]);
            auto tiles = std::make_unique<btCompoundShape>(true, n[0] * n[1] * n[2]);
            // Tiles are equal in size, so one box shape serves them all and only the transforms
            // differ.
            e->parts.push_back(std::make_unique<btBoxShape>(tile * 0.5f));
            for (int i = 0; i < n[0]; ++i)
                for (int j = 0; j < n[1]; ++j)
                    for (int k = 0; k < n[2]; ++k) {
                        // Tile centres are spread evenly about the box's own centre: for width
                        // 2000 in 4 tiles they lie at -750, -250, 250 and 750.
                        btVector3 c(-p.x * 0.5f + tile.x() * (i + 0.5f), -p.y * 0.5f + tile.y() * (j + 0.5f),
                                    -p.z * 0.5f + tile.z() * (k + 0.5f));
                        e->tiles.push_back(btTransform(btMatrix3x3::getIdentity(), c));
                        tiles->addChildShape(e->tiles.back(), e->parts[0].get());
                    }
            e->shape = std::move(tiles);
            break;
        }
        case Shape::Kind::Sphere: e->shape = std::make_unique<btSphereShape>(p.x); break;
        // p.y is the full height including the caps, while Bullet wants the distance between the
        // cap centres: height 1.8 with radius 0.3 gives 1.2. A height below the diameter is raised
        // to 0, which leaves a sphere.
        case Shape::Kind::Capsule: e->shape = std::make_unique<btCapsuleShape>(p.x, std::max(0.0f, p.y - 2.0f * p.x)); break;
        case Shape::Kind::Cylinder:
            // Bullet takes half extents, so the height is halved while the radius goes in as it
            // is.
            e->shape = std::make_unique<btCylinderShape>(btVector3(p.x, p.y * 0.5f, p.x));
            break;
        case Shape::Kind::ConvexHull: {
            auto hull = std::make_unique<btConvexHullShape>();
            // Passing false puts off the bounds update, which then runs once after the last point
            // instead of once per point.
            for (const Vec3& v : s.data->points) hull->addPoint(bt(v), false);
            hull->recalcLocalAabb();
            hull->setMargin(0.01f);
            e->shape = std::move(hull);
            break;
        }
        case Shape::Kind::TriangleMesh: {
            // btTriangleIndexVertexArray reads these arrays in place. They are filled completely
            // before their addresses are taken and must not grow afterwards.
            for (const Vec3& v : s.data->points) {
                e->verts.push_back(v.x);
                e->verts.push_back(v.y);
                e->verts.push_back(v.z);
            }
            for (uint32_t i : s.data->indices) e->tris.push_back(int(i));
            e->mesh = std::make_unique<btTriangleIndexVertexArray>(
                int(e->tris.size() / 3), e->tris.data(), int(3 * sizeof(int)), int(s.data->points.size()),
                e->verts.data(), int(3 * sizeof(float)));
            e->shape = std::make_unique<btBvhTriangleMeshShape>(e->mesh.get(), true);
            break;
        }
        case Shape::Kind::HeightField: {
            const auto& d = *s.data;
            // Needs at least one height, since both results are dereferenced.
            auto [lo, hi] = std::minmax_element(d.heights.begin(), d.heights.end());
            float mn = *lo, mx = *hi;
            // A perfectly flat field would have a height range of zero, so it gets a thin one.
            if (mx - mn < 1e-3f) mx = mn + 1e-3f;
            // Bullet does not copy the heights; the array has to stay alive and in place as long
            // as the shape does.
            auto hf = std::make_unique<btHeightfieldTerrainShape>(d.width, d.depth, d.heights.data(), 1.0f, mn, mx, 1,
                                                                   PHY_FLOAT, false);
            hf->setLocalScaling(btVector3(d.cell, 1.0f, d.cell));
            // Bullet centres a height field on the middle of its range. For heights from 10 to 30
            // this offset of 20 puts each sample back at its own height.
            e->extra.setOrigin(btVector3(0, (mn + mx) * 0.5f, 0));
            e->shape = std::move(hf);
            break;
        }
        case Shape::Kind::Plane: e->shape = std::make_unique<btStaticPlaneShape>(btVector3(p.x, p.y, p.z), p.w); break;
    }
    return e;
}

CollisionObject* owner_of(const btCollisionObject* o) {
    return o ? static_cast<CollisionObject*>(o->getUserPointer()) : nullptr;
}

ShapeEntry* ObjectData::entry(int index) const {
    for (auto& e : shapes)
        if (e->index == index) return e.get();
    return nullptr;
}

// Tile objects are separate from the main object and carry the entry's index on their shape, so a
// hit on one needs no child lookup.
int ObjectData::shape_of_hit(const btCollisionObject* hit, int child) const {
    if (hit != object.get()) return hit && hit->getCollisionShape() ? hit->getCollisionShape()->getUserIndex() : -1;
    return shape_of_part(child);
}

void ObjectData::place_extras() {
    btTransform p = pose();
    // extras and extra_local run in parallel: rebuild_shape fills both together, and position i in
    // one belongs to position i in the other.
    for (size_t i = 0; i < extras.size(); ++i) extras[i]->setWorldTransform(p * extra_local[i]);
}

int ObjectData::shape_of_part(int child) const {
    const btCollisionShape* s = object->getCollisionShape();
    if (s == compound.get() && compound) {
        if (child >= 0 && child < compound->getNumChildShapes()) {
            const btCollisionShape* c = compound->getChildShape(child);
            if (!c->isConcave() && !c->isCompound()) return c->getUserIndex();
        }
        // A mesh child reports its triangle, not its place: fall back to the only mesh child.
        int found = -1;
        for (int i = 0; i < compound->getNumChildShapes(); ++i)
            if (compound->getChildShape(i)->isConcave() || compound->getChildShape(i)->isCompound()) {
                // With two or more mesh or tiled children the hit cannot be told apart, so the
                // answer is -1 rather than a guess.
                if (found >= 0) return -1;
                found = compound->getChildShape(i)->getUserIndex();
            }
        return found;
    }
    // A lone shape set directly on the object carries its own index; the empty shape carries -1.
    return s ? s->getUserIndex() : -1;
}

btTransform ObjectData::pose() const {
    Transform g = owner->global_transform().orthonormalized();
    // The offset is given in the node's space, so it is rotated before being added. rebuild_shape
    // shifts the shapes the opposite way, which leaves them in place relative to the node.
    g.origin += g.basis * owner->com_offset();
    // A broken node pose keeps the object where it was.
    for (int c = 0; c < 3; ++c)
        if (!std::isfinite(g.origin[c]) || !std::isfinite(g.basis[c][0]) || !std::isfinite(g.basis[c][1]) ||
            !std::isfinite(g.basis[c][2]))
            return object->getWorldTransform();
    return bt(g);
}

static bool is_identity(const btTransform& t) {
    return t.getOrigin().length2() < 1e-12f && (t.getBasis() - btMatrix3x3::getIdentity())[0].length2() < 1e-12f &&
           (t.getBasis() - btMatrix3x3::getIdentity())[1].length2() < 1e-12f &&
           (t.getBasis() - btMatrix3x3::getIdentity())[2].length2() < 1e-12f;
}

// Destroys the old tile objects at once, so Bullet must no longer hold them: rebuild_now removes
// the object from the world before calling this.
void ObjectData::rebuild_shape() {
    // With a centre of mass at (0, 0.5, 0), a shape at the node's origin sits at -0.5 here, and
    // pose lifts the whole object by 0.5 again.
    btTransform shift(btMatrix3x3::getIdentity(), -bt(owner->com_offset()));
    std::vector<std::pair<ShapeEntry*, btTransform>> live;
    bool fixed = owner->kind() == CollisionObject::Kind::Static;
    extras.clear();
    extra_local.clear();
    for (auto& e : shapes) {
        if (!e->enabled) continue;
        btTransform t = shift * bt(e->local) * e->extra;
        // Just static bodies get their tiles as separate objects; for other kinds the tiled box
        // stays one compound shape.
        if (fixed && !e->tiles.empty()) {
            for (const btTransform& tile : e->tiles) {
                auto o = std::make_unique<btCollisionObject>();
                o->setCollisionShape(e->parts[0].get());
                o->setCollisionFlags(object->getCollisionFlags());
                o->setUserPointer(owner);
                o->setFriction(object->getFriction());
                o->setRestitution(object->getRestitution());
                extras.push_back(std::move(o));
                extra_local.push_back(t * tile);
            }
            continue;
        }
        live.push_back({e.get(), t});
    }
    place_extras();
    btCollisionShape* next = nullptr;
    if (live.empty()) {
        empty.setUserIndex(-1);
        next = &empty;
        compound.reset();
    } else if (live.size() == 1 && is_identity(live[0].second)) {
        next = live[0].first->shape.get();
        compound.reset();
    } else {
        auto c = std::make_unique<btCompoundShape>(true, int(live.size()));
        for (auto& [e, t] : live) c->addChildShape(t, e->shape.get());
        c->setUserIndex(-1);
        next = c.get();
        // The old compound may still be the object's shape: swap only after setting.
        object->setCollisionShape(next);
        compound = std::move(c);
        return;
    }
    object->setCollisionShape(next);
}

// Picks the first enabled convex shape in order of adding. A tiled box is a compound, so it is
// passed over. The result belongs to its entry and must not be kept past that entry's life.
const btConvexShape* ObjectData::convex(btTransform* local) const {
    btTransform shift(btMatrix3x3::getIdentity(), -bt(owner->com_offset()));
    for (auto& e : shapes)
        if (e->enabled && e->shape->isConvex()) {
            if (local) *local = shift * bt(e->local) * e->extra;
            return static_cast<const btConvexShape*>(e->shape.get());
        }
    return nullptr;
}

}  // namespace physics_detail

using namespace physics_detail;

CollisionObject::CollisionObject(std::string name, Kind kind)
    : Node3D(std::move(name)), _kind(kind), _d(std::make_unique<ObjectData>()) {
    _d->owner = this;
    if (kind == Kind::Static || kind == Kind::Area) {
        _d->object = std::make_unique<btCollisionObject>();
        _d->object->setCollisionFlags(btCollisionObject::CF_STATIC_OBJECT |
                                      (kind == Kind::Area ? btCollisionObject::CF_NO_CONTACT_RESPONSE : 0));
    } else {
        // Mass 0 makes the animatable and character bodies immovable for the solver. The null
        // motion state means poses are written straight to the object.
        btRigidBody::btRigidBodyConstructionInfo info(kind == Kind::Rigid ? 1.0f : 0.0f, nullptr, &_d->empty);
        auto body = std::make_unique<btRigidBody>(info);
        if (kind != Kind::Rigid) {
            body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
            // Stops Bullet from putting a body to sleep that is moved from outside.
            body->setActivationState(DISABLE_DEACTIVATION);
        }
        _d->object = std::move(body);
    }
    // owner_of reads this pointer to get from a Bullet hit back to the node; tile objects are
    // given the same owner.
    _d->object->setUserPointer(this);
    _d->object->setFriction(_friction);
    _d->object->setRestitution(_bounce);
    _d->object->setCollisionShape(&_d->empty);
}

CollisionObject::~CollisionObject() {
    // The world must let go of the Bullet object before _d destroys it.
    if (_world) _world->impl()->remove(this, true);
    // Iterates over a copy, because remove_collision_exception erases from the list itself.
    for (uint64_t id : std::vector<uint64_t>(_d->exceptions))
        if (auto* o = dynamic_cast<CollisionObject*>(Node::from_instance_id(id))) remove_collision_exception(o);
}

void CollisionObject::set_collision_layer(uint32_t layer) {
    if (layer == _layer) return;
    _layer = layer;
    refilter();
}

void CollisionObject::set_collision_mask(uint32_t mask) {
    if (mask == _mask) return;
    _mask = mask;
    refilter();
}

// The broadphase asks the filter only when it makes a pair: a pair it already holds would go
// on colliding under the new layers. Taken out and put back, the object's pairs are made anew.
void CollisionObject::refilter() {
    if (!_world || !_d->in_world) return;
    _world->impl()->remove(this, false);
    _world->impl()->add(this);
}

void CollisionObject::set_contact_response(bool on) {
    if (_kind == Kind::Area || on == contact_response()) return;
    for (btCollisionObject* o : {_d->object.get()}) {
        const int f = o->getCollisionFlags();
        o->setCollisionFlags(on ? f & ~btCollisionObject::CF_NO_CONTACT_RESPONSE : f | btCollisionObject::CF_NO_CONTACT_RESPONSE);
        // Contacts already cached for this object's pairs were made under the old flag; cleaning
        // the pairs has them found again.
        if (auto* p = o->getBroadphaseHandle(); p && _world)
            _world->impl()->world.getPairCache()->cleanProxyFromPairs(p, &_world->impl()->dispatcher);
    }
}

bool CollisionObject::contact_response() const {
    return (_d->object->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) == 0;
}

bool CollisionObject::collides_with(const CollisionObject& o) const {
    // Exceptions are stored on both objects, so looking in one list is enough.
    return PhysicsWorld::layers_collide(_layer, _mask, o._layer, o._mask) && !has_collision_exception(&o);
}

void CollisionObject::set_friction(float f) {
    _friction = f;
    _d->object->setFriction(f);
    for (auto& o : _d->extras) o->setFriction(f);
}

void CollisionObject::set_bounce(float b) {
    _bounce = b;
    _d->object->setRestitution(b);
    for (auto& o : _d->extras) o->setRestitution(b);
}

int CollisionObject::add_shape(const Shape& s, const Transform& local) {
    if (!s.valid()) {
        Log::warnf("физика: неверная форма у %s", name().c_str());
        return -1;
    }
    auto e = make_shape_entry(s);
    // Indices come from a counter that moves on with each shape added, so a removed shape's index
    // is not handed out again.
    e->index = _d->next_index++;
    e->local = local;
    e->shape->setUserIndex(e->index);
    // Tile boxes are hit in their own right, so they need the index as well as the compound that
    // holds them.
    for (auto& part : e->parts) part->setUserIndex(e->index);
    int idx = e->index;
    _d->shapes.push_back(std::move(e));
    shapes_changed();
    return idx;
}

void CollisionObject::remove_shape(int index) {
    auto it = std::find_if(_d->shapes.begin(), _d->shapes.end(), [&](auto& e) { return e->index == index; });
    if (it == _d->shapes.end()) return;
    // The entry's library shape stays in use until the object gets its new shape.
    _d->graveyard.push_back(std::move(*it));
    _d->shapes.erase(it);
    shapes_changed();
}

void CollisionObject::clear_shapes() {
    for (auto& e : _d->shapes) _d->graveyard.push_back(std::move(e));
    _d->shapes.clear();
    shapes_changed();
}

void CollisionObject::set_shape_enabled(int index, bool on) {
    if (auto* e = _d->entry(index); e && e->enabled != on) {
        e->enabled = on;
        shapes_changed();
    }
}

bool CollisionObject::shape_enabled(int index) const {
    auto* e = _d->entry(index);
    return e && e->enabled;
}

void CollisionObject::set_shape_transform(int index, const Transform& local) {
    if (auto* e = _d->entry(index)) {
        e->local = local;
        shapes_changed();
    }
}

Transform CollisionObject::shape_transform(int index) const {
    auto* e = _d->entry(index);
    return e ? e->local : Transform();
}

bool CollisionObject::has_shape(int index) const { return _d->entry(index) != nullptr; }

const Shape* CollisionObject::shape(int index) const {
    auto* e = _d->entry(index);
    return e ? &e->desc : nullptr;
}

int CollisionObject::shape_count() const { return int(_d->shapes.size()); }

std::vector<int> CollisionObject::shape_indices() const {
    std::vector<int> out;
    for (auto& e : _d->shapes) out.push_back(e->index);
    return out;
}

void CollisionObject::shapes_changed() {
    // Rebuilt once before the next step or query: cells and buildings change many shapes at once.
    if (_d->dirty) return;
    _d->dirty = true;
    // The early return above keeps an object from being queued twice. One that is not listed is
    // just flagged, and _enter_tree rebuilds it on joining.
    if (_world && _d->listed) _world->impl()->dirty.push_back(this);
}

void CollisionObject::rebuild_now() {
    PhysicsWorld* w = _world;
    bool was_in = _d->in_world;
    // Shape and mass change while the object is out of the world; adding it back makes Bullet work
    // out its bounds and pairs afresh.
    if (w && was_in) w->impl()->remove(this, false);
    _d->rebuild_shape();
    // Removed entries can go only now, after rebuild_shape has given the object another shape.
    _d->graveyard.clear();
    _d->object->setWorldTransform(_d->pose());
    _d->place_extras();
    _d->dirty = false;
    if (auto* rb = dynamic_cast<RigidBody*>(this)) rb->update_mass();
    if (w && was_in) w->impl()->add(this);
}

void CollisionObject::add_collision_exception(CollisionObject* other) {
    if (!other || other == this || has_collision_exception(other)) return;
    // Stored as instance ids on both sides, so either object can undo the pair when it is
    // destroyed.
    _d->exceptions.push_back(other->instance_id());
    other->_d->exceptions.push_back(instance_id());
    _d->object->setIgnoreCollisionCheck(other->_d->object.get(), true);
    other->_d->object->setIgnoreCollisionCheck(_d->object.get(), true);
}

void CollisionObject::remove_collision_exception(CollisionObject* other) {
    if (!other || !has_collision_exception(other)) return;
    std::erase(_d->exceptions, other->instance_id());
    std::erase(other->_d->exceptions, instance_id());
    _d->object->setIgnoreCollisionCheck(other->_d->object.get(), false);
    other->_d->object->setIgnoreCollisionCheck(_d->object.get(), false);
}

bool CollisionObject::has_collision_exception(const CollisionObject* other) const {
    return other && std::find(_d->exceptions.begin(), _d->exceptions.end(), other->instance_id()) != _d->exceptions.end();
}

void CollisionObject::_enter_tree() {
    _world = PhysicsWorld::of(tree());
    // Done before the object is added, so it joins with its final shape. At this point the rebuild
    // only prepares it, and the add below does the joining.
    if (_d->dirty) rebuild_now();
    _d->object->setWorldTransform(_d->pose());
    // Matching the interpolation pose to the new one keeps Bullet from seeing a jump from wherever
    // the object was before.
    _d->object->setInterpolationWorldTransform(_d->object->getWorldTransform());
    _d->place_extras();
    _world->impl()->add(this);
    _joined_world();
}

void CollisionObject::_exit_tree() {
    if (!_world) return;
    // The hook runs while _world is still set, so an override can still reach the world.
    _leaving_world();
    _world->impl()->remove(this, true);
    _world = nullptr;
}

void CollisionObject::_transform_changed() {
    // A pose being written back from the simulation is already in Bullet; treating it as a node
    // move would count as a teleport and wake the body.
    if (_syncing) return;
    btCollisionObject* o = _d->object.get();
    Vec3 at = global_position();
    if (!std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z)) {
        Log::warnf("физика: неверное положение у %s", name().c_str());
        return;
    }
    btTransform t = _d->pose();
    o->setWorldTransform(t);
    if (_kind == Kind::Rigid && !static_cast<RigidBody*>(this)->freeze()) {
        // A teleport: no sweep from the old pose.
        o->setInterpolationWorldTransform(t);
        o->activate(true);
    }
    // Refreshes the bounds at once, so queries made before the next step find the object at its
    // new place.
    if (_world && _d->in_world) _world->impl()->world.updateSingleAabb(o);
    if (!_d->extras.empty()) {
        _d->place_extras();
        if (_world && _d->in_world)
            for (auto& x : _d->extras) _world->impl()->world.updateSingleAabb(x.get());
    }
}

}  // namespace eng
