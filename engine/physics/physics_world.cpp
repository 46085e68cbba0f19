/*
 * Runs the rigid body simulation for a scene tree and answers ray, sweep and overlap queries
 * against the same Bullet world. Each step first applies queued object rebuilds and checks joints,
 * then simulates, copies poses back to the nodes, gathers contacts for monitoring bodies and
 * lastly lets areas update their overlaps. Queries apply the queued rebuilds too, so they see
 * changes made since the last step. Their callbacks share one filter that turns Bullet objects
 * into their owners and decides which may be hit. Objects are held by raw pointer, so they must be
 * removed from the lists before they are freed.
 */
#include "engine/physics/physics_world.h"

#include <algorithm>
#include <cmath>

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/physics/area.h"
#include "engine/physics/bullet_internal.h"

#include <BulletCollision/NarrowPhaseCollision/btRaycastCallback.h>
#include "engine/physics/joint.h"
#include "engine/physics/rigid_body.h"

namespace eng {
namespace physics_detail {

bool Filter::needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const {
    if (!PhysicsWorld::layers_collide(uint32_t(a->m_collisionFilterGroup), uint32_t(a->m_collisionFilterMask),
                                      uint32_t(b->m_collisionFilterGroup), uint32_t(b->m_collisionFilterMask)))
        return false;
    // Areas find their overlaps themselves; pairs that never move against each other (the
    // ground's tiles among themselves, static beside kinematic) need no pair at all.
    auto* oa = static_cast<btCollisionObject*>(a->m_clientObject);
    auto* ob = static_cast<btCollisionObject*>(b->m_clientObject);
    if (oa->isStaticOrKinematicObject() && ob->isStaticOrKinematicObject()) return false;
    if (oa->getUserPointer() == ob->getUserPointer()) return false;
    // One object without contact response is enough to drop the pair, whichever side it is on.
    if ((oa->getCollisionFlags() | ob->getCollisionFlags()) & btCollisionObject::CF_NO_CONTACT_RESPONSE) return false;
    // Bullet's own per-pair ignore list has the last word. A constraint added with collisions
    // disabled between its bodies records them there.
    return oa->checkCollideWith(ob);
}

// Objects without an owner are refused here, which is why the ray and sweep callbacks can use the
// owner without a null check. Areas and bodies are switched separately, and the layer test works
// in both directions through the same rule as the simulation.
bool WorldQueryFilter::accepts(const btCollisionObject* o) const {
    CollisionObject* c = owner_of(o);
    if (!c) return false;
    bool area = c->kind() == CollisionObject::Kind::Area;
    if (area ? !hit_areas : !hit_bodies) return false;
    if (!PhysicsWorld::layers_collide(layer, mask, c->collision_layer(), c->collision_mask())) return false;
    uint64_t id = c->instance_id();
    if (id == self) return false;
    if (exclude && exclude->contains(id)) return false;
    if (except_of && except_of->has_collision_exception(c)) return false;
    return true;
}

}  // namespace physics_detail

using namespace physics_detail;

// The world is made on first use and handed to the tree as a service, so later calls return the
// same one. A null tree gives null.
PhysicsWorld* PhysicsWorld::of(SceneTree* tree) {
    if (!tree) return nullptr;
    if (auto* w = tree->service<PhysicsWorld>()) return w;
    return tree->set_service(std::make_unique<PhysicsWorld>(tree));
}

PhysicsWorld::PhysicsWorld(SceneTree* tree) : _impl(std::make_unique<Impl>()) {
    _impl->tree = tree;
    _impl->world.getPairCache()->setOverlapFilterCallback(&_impl->filter);
    _impl->world.setGravity(bt(_gravity));
    // Static objects keep their boxes unless moved (they are updated when moved).
    _impl->world.setForceUpdateAllAabbs(false);
    // The id is kept because the handler captures this and must be disconnected before the world
    // dies. Without a tree nothing drives the world, and step() has to be called directly.
    if (tree) _impl->signal_id = tree->physics_step.connect([this](double dt) { step(dt); });
}

// The step signal goes first, then the joints while their bodies are still in Bullet, then the
// objects. The object list is copied because remove() erases from it. Objects outlive the world,
// so their back pointer is cleared.
PhysicsWorld::~PhysicsWorld() {
    if (_impl->tree && _impl->signal_id) _impl->tree->physics_step.disconnect(_impl->signal_id);
    for (Joint* j : std::vector<Joint*>(_impl->joints)) j->world_gone();
    for (CollisionObject* o : std::vector<CollisionObject*>(_impl->objects)) {
        _impl->remove(o, true);
        o->_world = nullptr;
    }
}

void PhysicsWorld::set_gravity(const Vec3& g) {
    _gravity = g;
    _impl->world.setGravity(bt(g));
    // Bullet's setGravity reaches active bodies only, while this loop covers each listed body,
    // asleep or not.
    for (RigidBody* r : _impl->rigid) r->update_mass();
}

size_t PhysicsWorld::object_count() const { return _impl->objects.size(); }

// Two flags are kept apart: in_world says Bullet holds the object, listed says the engine's lists
// do. An object taken out with forget false and added again thus returns to Bullet without a
// second list entry.
void PhysicsWorld::Impl::add(CollisionObject* o) {
    ObjectData* d = o->data();
    if (d->in_world) return;
    // Bullet stores these as signed ints. A layer using the top bit, 0x80000000, turns negative
    // here and the filter's cast to uint32_t restores it.
    int group = int(o->collision_layer()), mask = int(o->collision_mask());
    if (auto* b = d->body()) world.addRigidBody(b, group, mask);
    else world.addCollisionObject(d->object.get(), group, mask);
    for (auto& x : d->extras) world.addCollisionObject(x.get(), group, mask);
    if (!d->body()) {
        // With forced box updates off, Bullet refreshes the boxes of active objects only. Putting
        // everything that is not a rigid body to sleep leaves those boxes out of the per-step
        // work.
        d->object->forceActivationState(ISLAND_SLEEPING);
        for (auto& x : d->extras) x->forceActivationState(ISLAND_SLEEPING);
    }
    d->in_world = true;
    if (!d->listed) {
        d->listed = true;
        objects.push_back(o);
        if (o->kind() == CollisionObject::Kind::Rigid) rigid.push_back(static_cast<RigidBody*>(o));
        if (o->kind() == CollisionObject::Kind::Area) areas.push_back(o);
    }
}

// With forget false this is a temporary removal: joints and list entries stay, ready for add().
// With forget true the object is erased from every list, including the dirty queue, so that no
// later flush follows a dangling pointer.
void PhysicsWorld::Impl::remove(CollisionObject* o, bool forget) {
    ObjectData* d = o->data();
    if (d->in_world) {
        // Joints on a body that leaves the world break first: the solver must not see them.
        if (forget && o->kind() == CollisionObject::Kind::Rigid)
            for (Joint* j : std::vector<Joint*>(joints))
                if (j->uses(o)) j->detach_from_world();
        if (auto* b = d->body()) world.removeRigidBody(b);
        else world.removeCollisionObject(d->object.get());
        for (auto& x : d->extras) world.removeCollisionObject(x.get());
        d->in_world = false;
    }
    if (forget && d->listed) {
        d->listed = false;
        if (d->dirty) std::erase(dirty, o);
        std::erase(objects, o);
        if (o->kind() == CollisionObject::Kind::Rigid) std::erase(rigid, static_cast<RigidBody*>(o));
        if (o->kind() == CollisionObject::Kind::Area) std::erase(areas, o);
    }
}

// Rebuilding may queue further objects, so the queue is moved aside and the loop repeats until
// nothing new arrives. An entry whose dirty flag has been cleared in the meantime is skipped.
void PhysicsWorld::Impl::flush() {
    while (!dirty.empty()) {
        auto list = std::move(dirty);
        dirty.clear();
        for (CollisionObject* o : list)
            if (o->data()->dirty) o->rebuild_now();
    }
}

void PhysicsWorld::step(double dt) {
    Impl& im = *_impl;
    im.flush();
    // A copy is walked because check() may disconnect a joint, which erases it from this list.
    for (Joint* j : std::vector<Joint*>(im.joints)) j->check();

    // Zero substeps makes Bullet advance by exactly dt in one step, with no time carried over. The
    // caller therefore has to supply an even step.
    im.world.stepSimulation(btScalar(dt), 0, btScalar(dt));
    ++_steps;

    for (RigidBody* r : im.rigid) {
        btRigidBody* b = r->data()->body();
        // Frozen and sleeping bodies keep the pose their node already has.
        if (r->freeze() || !b->isActive()) continue;
        Transform t = gt(b->getWorldTransform());
        // Bullet places a body by its centre of mass, the node by its own origin. With offset (0,
        // 1, 0) and the body at (0, 5, 0), the node lands at height 4; turned a quarter about Z,
        // it lands at (1, 5, 0) instead. The offset must therefore be rotated before it is
        // subtracted.
        t.origin -= t.basis * r->com_offset();
        r->_syncing = true;
        r->set_global_transform(t);
        r->_syncing = false;
    }
    // This is a second loop so that the poses of all bodies are written before the first of these
    // calls runs.
    for (RigidBody* r : im.rigid) r->_synced();

    bool any_monitor = false;
    for (RigidBody* r : im.rigid) {
        if (!r->_contacts.empty()) r->_contacts.clear();
        any_monitor |= r->_monitor;
    }
    if (any_monitor) {
        int n = im.dispatcher.getNumManifolds();
        for (int i = 0; i < n; ++i) {
            btPersistentManifold* m = im.dispatcher.getManifoldByIndexInternal(i);
            if (m->getNumContacts() == 0) continue;
            CollisionObject* a = owner_of(m->getBody0());
            CollisionObject* b = owner_of(m->getBody1());
            if (!a || !b) continue;
            // Each manifold is read once from either side, so two monitoring bodies that touch
            // both get an entry, each naming the other.
            for (int side = 0; side < 2; ++side) {
                CollisionObject* self = side ? b : a;
                CollisionObject* other = side ? a : b;
                if (self->kind() != CollisionObject::Kind::Rigid) continue;
                auto* rb = static_cast<RigidBody*>(self);
                if (!rb->_monitor) continue;
                for (int k = 0; k < m->getNumContacts(); ++k) {
                    // The cap counts across all manifolds of the body. Points past it are dropped
                    // in the order met, not by strength.
                    if (int(rb->_contacts.size()) >= rb->_max_contacts) break;
                    const btManifoldPoint& p = m->getContactPoint(k);
                    // Bullet keeps points that are near but not touching. A gap of 0.015 still
                    // counts as contact, 0.03 does not, and penetration is negative and always
                    // passes.
                    if (p.getDistance() > 0.02f) continue;
                    ContactInfo c;
                    c.other = other;
                    c.other_id = other->instance_id();
                    // Normal on B points from B toward A.
                    c.normal = side ? -gv(p.m_normalWorldOnB) : gv(p.m_normalWorldOnB);
                    // The point is taken on the reporting body's own surface, and the shape
                    // indices below swap with the side for the same reason.
                    c.point = side ? gv(p.getPositionWorldOnB()) : gv(p.getPositionWorldOnA());
                    const btCollisionObject* mine = side ? m->getBody1() : m->getBody0();
                    const btCollisionObject* theirs = side ? m->getBody0() : m->getBody1();
                    c.shape = self->data()->shape_of_hit(mine, side ? p.m_index1 : p.m_index0);
                    c.other_shape = other->data()->shape_of_hit(theirs, side ? p.m_index0 : p.m_index1);
                    c.impulse = float(p.getAppliedImpulse());
                    rb->_contacts.push_back(c);
                }
            }
        }
    }

    // Handlers may free areas and bodies: walk by id.
    std::vector<uint64_t> ids;
    for (CollisionObject* a : im.areas) ids.push_back(a->instance_id());
    // An id whose node has been freed gives null, and the in_world test skips an area that an
    // earlier handler took out of the world.
    for (uint64_t id : ids)
        if (auto* a = dynamic_cast<Area*>(Node::from_instance_id(id)); a && a->data()->in_world) a->update_overlaps();
}

// ---- queries ----

namespace {

struct RayCB : btCollisionWorld::RayResultCallback {
    const WorldQueryFilter& f;
    RayHit& out;
    btVector3 from, to;
    RayCB(const WorldQueryFilter& f, RayHit& out, const btVector3& a, const btVector3& b) : f(f), out(out), from(a), to(b) {
        // The default ray test against convex shapes is off by centimetres on large boxes.
        m_flags = btTriangleRaycastCallback::kF_UseGjkConvexCastRaytest;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return f.accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    }
    // Returning the fraction lets Bullet shorten the rest of the search, so nearer hits overwrite
    // farther ones in out. A fraction of 0.25 on a ray from the origin to (0, -10, 0) gives the
    // point (0, -2.5, 0).
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normal_in_world) override {
        if (r.m_hitFraction > m_closestHitFraction) return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        CollisionObject* c = owner_of(r.m_collisionObject);
        btVector3 n = normal_in_world ? r.m_hitNormalLocal
                                      : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        out.hit = true;
        out.fraction = float(r.m_hitFraction);
        out.point = gv(from.lerp(to, r.m_hitFraction));
        out.normal = glm::normalize(gv(n));
        out.collider = c;
        out.collider_id = c->instance_id();
        // Bullet puts the triangle of a mesh or the child of a compound in this field. A plain
        // convex shape carries no such info, hence -1.
        int part = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        out.shape = c->data()->shape_of_hit(r.m_collisionObject, part);
        return r.m_hitFraction;
    }
};

struct SweepCB : btCollisionWorld::ConvexResultCallback {
    const WorldQueryFilter& f;
    btVector3 motion;
    bool skip_receding;
    std::optional<ShapeCastHit> best;
    SweepCB(const WorldQueryFilter& f, const btVector3& m, bool skip) : f(f), motion(m), skip_receding(skip) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return f.accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normal_in_world) override {
        btVector3 n = normal_in_world ? r.m_hitNormalLocal
                                      : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        // A surface counts only if its normal opposes the motion. Moving along X, a floor with
        // normal Y gives a dot product of 0 and is passed over, while a wall facing -X stops the
        // sweep. This lets a shape already in touch slide along or move away.
        if (skip_receding && n.dot(motion) >= 0) return m_closestHitFraction;
        if (r.m_hitFraction > m_closestHitFraction) return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        CollisionObject* c = owner_of(r.m_hitCollisionObject);
        ShapeCastHit h;
        h.unsafe = float(r.m_hitFraction);
        // Despite its name, Bullet delivers this point in world space, so it needs no transform.
        h.point = gv(r.m_hitPointLocal);
        h.normal = gv(n.safeNormalize());
        h.collider = c;
        h.collider_id = c->instance_id();
        int part = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        h.shape = c->data()->shape_of_hit(r.m_hitCollisionObject, part);
        best = h;
        return r.m_hitFraction;
    }
};

struct ContactCB : btCollisionWorld::ContactResultCallback {
    const WorldQueryFilter& f;
    const btCollisionObject* probe;
    std::vector<ShapeHit> hits;
    int max_results;
    ContactCB(const WorldQueryFilter& f, const btCollisionObject* p, int max) : f(f), probe(p), max_results(max) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* o = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        return o != probe && f.accepts(o);
    }
    btScalar addSingleResult(btManifoldPoint& p, const btCollisionObjectWrapper* w0, int, int index0,
                             const btCollisionObjectWrapper* w1, int, int index1) override {
        bool probe_is_0 = w0->getCollisionObject() == probe;
        const btCollisionObjectWrapper* other = probe_is_0 ? w1 : w0;
        CollisionObject* c = owner_of(other->getCollisionObject());
        if (!c) return 0;
        int child = probe_is_0 ? index1 : index0;
        const btCollisionShape* s = other->getCollisionShape();
        // A convex child's own user index names the shape directly if the owner has that shape.
        // Otherwise the index Bullet reports is looked up through the object.
        int shape = (s && s->getUserIndex() >= 0 && !s->isConcave() && c->has_shape(s->getUserIndex()))
                        ? s->getUserIndex()
                        : c->data()->shape_of_hit(other->getCollisionObject(), child);
        // Positive means overlap; a gap of 0.05 within the margin shows as -0.05.
        float depth = -float(p.getDistance());
        // Normal on B points from B toward A; report it from the collider toward the probe.
        Vec3 n = gv(p.m_normalWorldOnB);
        if (!probe_is_0) n = -n;
        Vec3 point = probe_is_0 ? gv(p.getPositionWorldOnB()) : gv(p.getPositionWorldOnA());
        // Each collider gets one entry, that of its deepest point. This search comes before the
        // cap, so known colliders are still updated once the list is full.
        for (auto& h : hits)
            if (h.collider_id == c->instance_id()) {
                if (depth > h.depth) {
                    h.depth = depth;
                    h.normal = n;
                    h.point = point;
                    h.shape = shape;
                }
                return 0;
            }
        if (int(hits.size()) >= max_results) return 0;
        hits.push_back({c, c->instance_id(), shape, point, n, depth});
        return 0;
    }
};

// The filter points into the query's exclude list rather than copying it, so the query must
// outlive the filter.
WorldQueryFilter filter_of(const RayQuery& q) {
    WorldQueryFilter f;
    f.mask = q.mask;
    f.layer = q.layer;
    f.exclude = q.exclude.empty() ? nullptr : &q.exclude;
    f.self = q.skip;
    f.hit_bodies = q.hit_bodies;
    f.hit_areas = q.hit_areas;
    return f;
}

WorldQueryFilter filter_of(const ShapeQuery& q) {
    WorldQueryFilter f;
    f.mask = q.mask;
    f.layer = q.layer;
    f.exclude = q.exclude.empty() ? nullptr : &q.exclude;
    f.hit_bodies = q.hit_bodies;
    f.hit_areas = q.hit_areas;
    return f;
}

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

RayHit PhysicsWorld::ray_cast(const RayQuery& q) const {
    // A ray without length has no direction, and a non-finite end would spoil the whole test, so
    // both report a miss.
    if (!finite(q.from) || !finite(q.to) || q.from == q.to) return {};
    return _impl->ray(bt(q.from), bt(q.to), filter_of(q));
}

RayHit PhysicsWorld::Impl::ray(const btVector3& a, const btVector3& b, const WorldQueryFilter& f) const {
    RayHit out;
    // Pending rebuilds are applied even though the query is const, so a query can change the world
    // and is not a pure read.
    const_cast<Impl*>(this)->flush();
    RayCB cb(f, out, a, b);
    world.rayTest(a, b, cb);
    return out;
}

// The shorter span sets the count: 5 rays with 3 slots cast 3, while 3 rays with 5 slots leave the
// last two untouched. Each slot used is reset first, so a rejected ray reads as a miss and not as
// an old hit.
void PhysicsWorld::ray_cast_batch(std::span<const RaySegment> rays, uint32_t mask, std::span<RayHit> hits) const {
    _impl->flush();
    WorldQueryFilter f;
    f.mask = mask;
    size_t n = std::min(rays.size(), hits.size());
    for (size_t i = 0; i < n; ++i) {
        const RaySegment& r = rays[i];
        hits[i] = RayHit();
        if (!finite(r.from) || !finite(r.to) || r.from == r.to) continue;
        f.self = r.exclude;
        btVector3 a = bt(r.from), b = bt(r.to);
        RayCB cb(f, hits[i], a, b);
        _impl->world.rayTest(a, b, cb);
    }
}

std::optional<ShapeCastHit> PhysicsWorld::Impl::sweep(const btConvexShape* shape, const btTransform& from,
                                                      const btVector3& motion, const WorldQueryFilter& f,
                                                      bool skip_receding) const {
    // The limit is on the squared length, so motions under about 1e-6 are refused. This also keeps
    // the division by len below away from zero.
    if (motion.length2() < 1e-12f) return std::nullopt;
    const_cast<Impl*>(this)->flush();
    btTransform to = from;
    to.setOrigin(from.getOrigin() + motion);
    SweepCB cb(f, motion, skip_receding);
    world.convexSweepTest(shape, from, to, cb, 0.0f);
    if (cb.best) {
        float len = float(motion.length());
        // The safe fraction stops 0.001 units short of the hit. A motion of length 2 hitting at
        // 0.5 gives 0.4995; a hit nearer than that distance gives 0.
        cb.best->safe = std::max(0.0f, cb.best->unsafe - 0.001f / len);
    }
    return cb.best;
}

std::vector<ShapeHit> PhysicsWorld::Impl::contacts(btCollisionObject* probe, const WorldQueryFilter& f, float margin,
                                                   int max_results) const {
    const_cast<Impl*>(this)->flush();
    ContactCB cb(f, probe, max_results);
    cb.m_closestDistanceThreshold = margin;
    const_cast<btDiscreteDynamicsWorld&>(world).contactTest(probe, cb);
    return std::move(cb.hits);
}

std::vector<ShapeHit> PhysicsWorld::intersect_shape(const ShapeQuery& q, int max_results) const {
    if (max_results <= 0 || !q.shape.valid() || !finite(q.transform.origin)) return {};
    auto e = make_shape_entry(q.shape);
    btCollisionObject probe;
    probe.setCollisionShape(e->shape.get());
    probe.setWorldTransform(bt(q.transform) * e->extra);
    WorldQueryFilter f = filter_of(q);
    // The cap is applied after the margin test below. Passing max_results here could fill the list
    // with hits that are then discarded, losing real ones. What remains is cut in the order found,
    // not by depth.
    auto hits = _impl->contacts(&probe, f, q.margin, 1 << 20);
    // A margin of 0.1 keeps a collider 0.05 away and drops one 0.2 away.
    std::erase_if(hits, [&](const ShapeHit& h) { return h.depth < -q.margin; });
    if (int(hits.size()) > max_results) hits.resize(size_t(max_results));
    return hits;
}

std::optional<ShapeCastHit> PhysicsWorld::cast_shape(const ShapeQuery& q, const Vec3& motion) const {
    if (!q.shape.valid() || !q.shape.is_convex() || !finite(q.transform.origin) || !finite(motion)) return std::nullopt;
    auto e = make_shape_entry(q.shape);
    if (!e->shape->isConvex()) return std::nullopt;  // a tiled giant box
    WorldQueryFilter f = filter_of(q);
    // The check above makes this cast valid. Passing false keeps surfaces the shape is moving away
    // from in the result.
    return _impl->sweep(static_cast<const btConvexShape*>(e->shape.get()), bt(q.transform), bt(motion), f, false);
}

}  // namespace eng
