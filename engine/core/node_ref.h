#pragma once
// A weak handle to a node by its never-reused instance id: empty once the node is freed.
#include <cstdint>

#include "engine/core/node.h"

namespace eng {

template <class T>
class NodeRef {
public:
    NodeRef() = default;
    NodeRef(std::nullptr_t) {}
    NodeRef(T* node) : _id(node ? node->instance_id() : 0) {}
    template <class U>
    NodeRef(const NodeRef<U>& o) : _id(o.id()) {
        static_assert(std::is_base_of_v<T, U>, "NodeRef converts only to a base class");
    }

    // The node, or nullptr once it has been freed.
    T* get() const { return _id ? static_cast<T*>(Node::from_instance_id(_id)) : nullptr; }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool valid() const { return get() != nullptr; }
    // Valid and not waiting to be freed at the end of this frame.
    bool alive() const {
        T* n = get();
        return n && !n->is_queued_for_deletion();
    }
    uint64_t id() const { return _id; }
    void reset() { _id = 0; }
    bool operator==(const NodeRef& o) const { return _id == o._id; }
    bool operator==(const T* n) const { return get() == n; }

private:
    uint64_t _id = 0;
};

}  // namespace eng
