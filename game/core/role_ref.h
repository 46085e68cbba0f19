#pragma once
// A weak handle to a typed role that a node implements: the role is reached only while its node
// lives, so a subsystem can hold another's role across frames without knowing its class.
#include "engine/core/node.h"
#include "engine/core/node_ref.h"

namespace game {

template <class Role>
class RoleRef {
public:
    RoleRef() = default;
    // The node and the role it implements (usually the same object through two bases).
    template <class T>
    RoleRef(T* node) : _node(node), _role(node) {}  // NOLINT(google-explicit-constructor)

    Role* get() const { return _node.get() ? _role : nullptr; }
    Role* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    void reset() {
        _node.reset();
        _role = nullptr;
    }

private:
    eng::NodeRef<eng::Node> _node;
    Role* _role = nullptr;
};

}  // namespace game
