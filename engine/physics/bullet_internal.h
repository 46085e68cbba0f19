#pragma once
// Physics-module internals: the library objects behind the nodes. Included only by the
// module's own sources.
#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>

#include <memory>
#include <vector>

#include "engine/physics/collision_object.h"
#include "engine/physics/physics_world.h"

namespace eng {
class RigidBody;
class Joint;
}

namespace eng::physics_detail {

inline btVector3 bt(const Vec3& v) { return btVector3(v.x, v.y, v.z); }
inline Vec3 gv(const btVector3& v) { return Vec3(float(v.x()), float(v.y()), float(v.z())); }
btTransform bt(const Transform& t);  // orthonormalised
Transform gt(const btTransform& t);

struct ShapeEntry {
    int index = -1;
    Shape desc;
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btStridingMeshInterface> mesh;
    std::vector<std::unique_ptr<btCollisionShape>> parts;  // the tile of a large box
    std::vector<btTransform> tiles;                        // where its copies sit
    std::vector<float> verts;
    std::vector<int> tris;
    Transform local;
    btTransform extra = btTransform::getIdentity();  // height fields sit on their mid height
    bool enabled = true;
};

std::unique_ptr<ShapeEntry> make_shape_entry(const Shape& s);

struct ObjectData {
    CollisionObject* owner = nullptr;
    std::unique_ptr<btCollisionObject> object;
    std::vector<std::unique_ptr<ShapeEntry>> shapes;
    int next_index = 0;
    std::unique_ptr<btCompoundShape> compound;
    btEmptyShape empty;
    bool in_world = false;
    bool listed = false;  // in the world's lists
    bool dirty = false;   // shapes changed since the last rebuild
    std::vector<std::unique_ptr<ShapeEntry>> graveyard;  // removed, still in the old shape
    std::vector<uint64_t> exceptions;
    // Areas: what overlapped at the last step.
    std::vector<uint64_t> overlaps;

    btRigidBody* body() const { return btRigidBody::upcast(object.get()); }
    ShapeEntry* entry(int index) const;
    // The stable index of a hit part: a compound child index or the single shape.
    int shape_of_part(int child_index) const;
    // The same for a hit on any of the object's library objects (tiles included).
    int shape_of_hit(const btCollisionObject* hit, int child_index) const;
    // Static objects: the tiles of large boxes as objects of their own, so a contact with
    // the ground costs one tile, not a walk over all of them.
    std::vector<std::unique_ptr<btCollisionObject>> extras;
    std::vector<btTransform> extra_local;  // their poses in the object's frame
    void place_extras();
    // The pose of the library object from the node.
    btTransform pose() const;
    // Rebuilds the library shape from the entries.
    void rebuild_shape();
    // The first enabled convex shape and its pose relative to the object (characters).
    const btConvexShape* convex(btTransform* local) const;
};

CollisionObject* owner_of(const btCollisionObject* o);

// The world's internals, shared by the module's sources.
struct Filter : btOverlapFilterCallback {
    bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override;
};

struct WorldQueryFilter {
    uint32_t mask = 0xFFFFFFFFu;
    uint32_t layer = 0;
    const ExcludeList* exclude = nullptr;
    uint64_t self = 0;
    const CollisionObject* except_of = nullptr;  // its collision exceptions are skipped too
    bool hit_bodies = true;
    bool hit_areas = false;
    bool accepts(const btCollisionObject* o) const;
};

}  // namespace eng::physics_detail

namespace eng {

struct PhysicsWorld::Impl {
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    physics_detail::Filter filter;
    std::vector<CollisionObject*> objects;
    std::vector<RigidBody*> rigid;
    std::vector<CollisionObject*> areas;
    std::vector<Joint*> joints;
    std::vector<CollisionObject*> dirty;  // shapes to rebuild
    void flush();
    int signal_id = 0;
    SceneTree* tree = nullptr;

    void add(CollisionObject* o);
    // forget: the object leaves for good (not just for a shape change).
    void remove(CollisionObject* o, bool forget);
    // Closest convex sweep; skip_receding drops touches the motion moves away from.
    std::optional<ShapeCastHit> sweep(const btConvexShape* shape, const btTransform& from, const btVector3& motion,
                                      const physics_detail::WorldQueryFilter& f, bool skip_receding) const;
    std::vector<ShapeHit> contacts(btCollisionObject* probe, const physics_detail::WorldQueryFilter& f,
                                   float margin, int max_results) const;
    // The closest hit along a..b that the filter accepts.
    RayHit ray(const btVector3& a, const btVector3& b, const physics_detail::WorldQueryFilter& f) const;
};

}  // namespace eng
