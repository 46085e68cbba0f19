/*
 * Maintains the node tree: ownership, parent links, groups and the enter, ready and exit passes.
 * Live nodes are listed by id in a process-wide registry, and weak handles, deferred calls and
 * queued deletions look them up there, so erasing an id cuts off all of these at once. Attaching
 * to a parent inside a tree enters the subtree from the parent down and then readies it from the
 * children up; detaching exits children first. Changes that affect update order only notify the
 * SceneTree, which rebuilds its lists later.
 */
#include "engine/core/node.h"

#include <algorithm>
#include <unordered_map>

#include "engine/core/log.h"
#include "engine/core/node3d.h"
#include "engine/core/scene_tree.h"

namespace eng {
namespace {
// A function-local static is built on first use, so nodes created during static initialisation
// find the map ready.
std::unordered_map<uint64_t, Node*>& registry() {
    static std::unordered_map<uint64_t, Node*> r;
    return r;
}
// Starts at 1 because id 0 stands for no node, as node_id_of returns for null.
uint64_t g_next_id = 1;
}  // namespace

namespace detail {
bool node_alive(uint64_t id) { return registry().count(id) != 0; }
uint64_t node_id_of(const Node* node) { return node ? node->instance_id() : 0; }
}  // namespace detail

Node::Node(std::string name) : _id(g_next_id++), _name(std::move(name)) { registry()[_id] = this; }

void Node::free_children() {
    while (!_children.empty()) _children.pop_back();
}

Node::~Node() {
    // The whole subtree leaves the registry before any of it is destroyed: no NodeRef, signal,
    // deferred call or handler reaches a node that is partly gone (the tree's own paths do
    // this before the derived destructors run; here it covers a node destroyed by its owner).
    invalidate_subtree();
    // Children go first, deepest first; they no longer see this node as their parent.
    while (!_children.empty()) {
        _children.back()->_parent = nullptr;
        _children.pop_back();
    }
    // _tree is still set here when the node dies without an exit pass, for example through
    // free_children() inside a tree; the tree must then drop its raw group pointers to it.
    if (_tree) _tree->node_destroyed(this);
}

void Node::invalidate_subtree() {
    registry().erase(_id);
    for (auto& c : _children) c->invalidate_subtree();
}

void Node::destroy(std::unique_ptr<Node> node) {
    if (!node) return;
    // By the time ~Node runs, the derived destructors have already finished, so the ids are
    // dropped here while the objects are still whole.
    node->invalidate_subtree();
    node.reset();
}

Node* Node::from_instance_id(uint64_t id) {
    auto& r = registry();
    auto it = r.find(id);
    return it == r.end() ? nullptr : it->second;
}

size_t Node::live_count() { return registry().size(); }

Node* Node::add_child(std::unique_ptr<Node> child) {
    if (!child) return nullptr;
    if (child->_parent) {
        Log::warn("Node: add_child of a node that already has a parent");
        return nullptr;
    }
    if (child.get() == this || child->is_ancestor_of(this)) {
        Log::warn("Node: add_child would make a cycle");
        return nullptr;
    }
    Node* raw = child.get();
    _children.push_back(std::move(child));
    // The parent link is set before the enter pass, so enter hooks can use parent() and a Node3D
    // has already looked up its Node3D parent. Entering comes before readying because
    // propagate_ready skips nodes that have no tree.
    raw->set_parent_internal(this);
    if (_tree) {
        _tree->structure_changed();
        raw->propagate_enter(_tree);
        raw->propagate_ready();
    }
    return raw;
}

std::unique_ptr<Node> Node::remove_child(Node* child) {
    // Searching before any hook runs means that a node which is not a direct child is left
    // untouched and the result is nullptr.
    auto it = std::find_if(_children.begin(), _children.end(), [&](auto& c) { return c.get() == child; });
    if (it == _children.end()) return nullptr;
    if (child->_tree) child->propagate_exit();
    // The exit hooks may have changed the child list: look again.
    it = std::find_if(_children.begin(), _children.end(), [&](auto& c) { return c.get() == child; });
    if (it == _children.end()) return nullptr;
    std::unique_ptr<Node> out = std::move(*it);
    _children.erase(it);
    out->set_parent_internal(nullptr);
    if (_tree) _tree->structure_changed();
    return out;
}

// Does nothing for a node without a parent, or when the new parent lies in its own subtree. The
// global transform is read before detaching because the kept local one gives a different global
// under another parent. Inside a tree the exit and enter hooks run, but _ready does not run a
// second time.
void Node::reparent(Node* new_parent, bool keep_global) {
    if (!new_parent || new_parent == _parent || !_parent) return;
    if (new_parent == this || is_ancestor_of(new_parent)) return;
    auto* n3 = dynamic_cast<Node3D*>(this);
    Transform global;
    if (n3) global = n3->global_transform();
    auto self = _parent->remove_child(this);
    if (!self) return;
    new_parent->add_child(std::move(self));
    if (n3 && keep_global) n3->set_global_transform(global);
}

void Node::move_child(Node* child, size_t index) {
    auto it = std::find_if(_children.begin(), _children.end(), [&](auto& c) { return c.get() == child; });
    if (it == _children.end()) return;
    auto owned = std::move(*it);
    _children.erase(it);
    // The index counts positions after the removal: in A, B, C, moving A to 1 gives B, A, C. An
    // index past the end appends.
    index = std::min(index, _children.size());
    _children.insert(_children.begin() + long(index), std::move(owned));
    if (_tree) _tree->structure_changed();
}

int Node::index_in_parent() const {
    if (!_parent) return -1;
    for (size_t i = 0; i < _parent->_children.size(); ++i)
        if (_parent->_children[i].get() == this) return int(i);
    return -1;
}

// Direct children are checked before any subtree: with both A/X and X below this node, the direct
// X wins even if A comes first.
Node* Node::find_child(std::string_view name, bool recursive) const {
    for (auto& c : _children)
        if (c->_name == name) return c.get();
    if (recursive)
        for (auto& c : _children)
            if (Node* f = c->find_child(name, true)) return f;
    return nullptr;
}

std::vector<Node*> Node::find_children_prefix(std::string_view prefix, bool recursive) const {
    std::vector<Node*> out;
    std::function<void(const Node*)> walk = [&](const Node* n) {
        for (auto& c : n->_children) {
            // substr clips at the end of the name, so names shorter than the prefix just fail to
            // match, and an empty prefix matches every node visited.
            if (std::string_view(c->_name).substr(0, prefix.size()) == prefix) out.push_back(c.get());
            if (recursive) walk(c.get());
        }
    };
    walk(this);
    return out;
}

// Takes one path part at a time. Empty parts and "." stay put, so "/A//B" and "A/B" reach the same
// node and an empty path gives this node. An unknown name, or ".." above the topmost node, makes
// cur null, which ends the walk with nullptr. Among siblings sharing a name, the first is taken.
Node* Node::get_node(std::string_view path) const {
    const Node* cur = this;
    size_t pos = 0;
    while (cur && pos <= path.size()) {
        size_t slash = path.find('/', pos);
        std::string_view part = path.substr(pos, slash == std::string_view::npos ? std::string_view::npos : slash - pos);
        if (part == "..") cur = cur->_parent;
        else if (!part.empty() && part != ".") {
            const Node* next = nullptr;
            for (auto& c : cur->_children)
                if (c->_name == part) {
                    next = c.get();
                    break;
                }
            cur = next;
        }
        if (slash == std::string_view::npos) break;
        pos = slash + 1;
    }
    return const_cast<Node*>(cur);
}

std::string Node::path() const {
    if (!_parent) return "/" + _name;
    return _parent->path() + "/" + _name;
}

// Starts at the parent of other, so a node is not its own ancestor; add_child and reparent test
// for equality separately.
bool Node::is_ancestor_of(const Node* other) const {
    for (const Node* p = other ? other->_parent : nullptr; p; p = p->_parent)
        if (p == this) return true;
    return false;
}

void Node::add_to_group(const std::string& group) {
    if (is_in_group(group)) return;
    _groups.push_back(group);
    // Outside a tree the name is only stored, and propagate_enter registers it later.
    if (_tree) _tree->group_add(group, this);
}

void Node::remove_from_group(const std::string& group) {
    auto it = std::find(_groups.begin(), _groups.end(), group);
    if (it == _groups.end()) return;
    _groups.erase(it);
    if (_tree) _tree->group_remove(group, this);
}

bool Node::is_in_group(const std::string& group) const {
    return std::find(_groups.begin(), _groups.end(), group) != _groups.end();
}

void Node::set_process(bool on) {
    if (_processing == on) return;
    _processing = on;
    if (_tree) _tree->structure_changed();
}

void Node::set_physics_process(bool on) {
    if (_physics_processing == on) return;
    _physics_processing = on;
    if (_tree) _tree->structure_changed();
}

void Node::set_process_priority(int p) {
    _process_priority = p;
    if (_tree) _tree->structure_changed();
}

void Node::set_physics_process_priority(int p) {
    _physics_priority = p;
    if (_tree) _tree->structure_changed();
}

void Node::queue_free() {
    if (_queued_free) return;
    _queued_free = true;
    if (_tree) _tree->queue_delete(this);
    else Log::warn("Node: queue_free outside the tree; free it through its owner");
}

void Node::call_deferred(std::function<void()> fn) {
    if (!_tree) {
        Log::warn("Node: call_deferred outside the tree is dropped");
        return;
    }
    // The id goes along so that flush_deferred can skip the call if this node is gone by then.
    _tree->call_deferred(std::move(fn), _id);
}

void Node::start(Task task) {
    if (!_tree) {
        Log::warn("Node: a task started outside the tree is dropped");
        return;
    }
    _tree->start_task(this, std::move(task));
}

void Node::propagate_enter(SceneTree* tree) {
    // Set before the hook, so a child added in _enter_tree gets its own enter pass from add_child;
    // the loop below then recognises it by its _tree and skips it.
    _tree = tree;
    for (auto& g : _groups) tree->group_add(g, this);
    _enter_tree();
    tree_entered.emit();
    // Copy: enter hooks may add children, which enter on their own.
    for (size_t i = 0; i < _children.size(); ++i)
        if (_children[i]->_tree != tree) _children[i]->propagate_enter(tree);
}

// Children become ready before their parent, so _ready can rely on them. The flag is set before
// the hook runs and survives leaving the tree, so entering again does not repeat _ready.
void Node::propagate_ready() {
    for (size_t i = 0; i < _children.size(); ++i) _children[i]->propagate_ready();
    if (!_ready_done && _tree) {
        _ready_done = true;
        _ready();
        ready.emit();
    }
}

// Runs from the last child to the first, and children before this node. Hooks may shrink the child
// list, hence the second bounds check. _tree is cleared last so that the hooks can still reach the
// tree.
void Node::propagate_exit() {
    for (size_t i = _children.size(); i-- > 0;)
        if (i < _children.size() && _children[i]->_tree) _children[i]->propagate_exit();
    tree_exiting.emit();
    _exit_tree();
    if (_tree) {
        for (auto& g : _groups) _tree->group_remove(g, this);
        _tree->structure_changed();
    }
    _tree = nullptr;
}

void Node::set_parent_internal(Node* p) {
    // Stored before the hook because the Node3D override reads parent().
    _parent = p;
    _parent_changed();
}

}  // namespace eng
