#pragma once
// The scene-tree node: name, parent, owned children, groups, metas, lifecycle hooks and
// per-frame / per-tick updates ordered by priority, then by tree order.
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/signal.h"
#include "engine/core/task.h"

namespace eng {

class SceneTree;

class Node {
public:
    explicit Node(std::string name = {});
    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Identity: ids are never reused within a process.
    uint64_t instance_id() const { return _id; }
    static Node* from_instance_id(uint64_t id);
    static size_t live_count();

    const std::string& name() const { return _name; }
    void set_name(std::string name) { _name = std::move(name); }

    // Tree structure. A parent owns its children; siblings may share a name.
    Node* parent() const { return _parent; }
    SceneTree* tree() const { return _tree; }
    bool is_inside_tree() const { return _tree != nullptr; }
    Node* add_child(std::unique_ptr<Node> child);
    template <class T>
    T* add_child(std::unique_ptr<T> child) {
        T* raw = child.get();
        add_child(std::unique_ptr<Node>(std::move(child)));
        return raw;
    }
    // Builds a child in place: auto* cam = node->add<Camera>("Cam");
    template <class T, class... A>
    T* add(A&&... args) {
        return add_child(std::make_unique<T>(std::forward<A>(args)...));
    }
    // Detaches a child and hands it back (exit hooks run if it was in the tree).
    std::unique_ptr<Node> remove_child(Node* child);
    // Moves this node under another parent; a Node3D keeps its global transform.
    void reparent(Node* new_parent, bool keep_global = true);
    void move_child(Node* child, size_t index);
    // Destroys every child now, deepest first (an owner that must outlive its children's
    // destructors calls it from its own destructor).
    void free_children();

    size_t child_count() const { return _children.size(); }
    Node* child(size_t i) const { return i < _children.size() ? _children[i].get() : nullptr; }
    const std::vector<std::unique_ptr<Node>>& children() const { return _children; }
    int index_in_parent() const;
    // First node with this name, depth first (this node excluded).
    Node* find_child(std::string_view name, bool recursive = true) const;
    // All descendants whose name starts with prefix, depth first.
    std::vector<Node*> find_children_prefix(std::string_view prefix, bool recursive = true) const;
    template <class T>
    T* find_child_of_type(bool recursive = true) const {
        for (auto& c : _children) {
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
            if (recursive)
                if (auto* t = c->find_child_of_type<T>(true)) return t;
        }
        return nullptr;
    }
    // Relative path "A/B/C" with ".." for the parent.
    Node* get_node(std::string_view path) const;
    std::string path() const;
    bool is_ancestor_of(const Node* other) const;

    // Groups.
    void add_to_group(const std::string& group);
    void remove_from_group(const std::string& group);
    bool is_in_group(const std::string& group) const;
    const std::vector<std::string>& groups() const { return _groups; }

    // Metas: any value by key.
    template <class T>
    void set_meta(const std::string& key, T value) {
        _metas[key] = std::move(value);
    }
    template <class T>
    T* get_meta(const std::string& key) {
        auto it = _metas.find(key);
        return it == _metas.end() ? nullptr : std::any_cast<T>(&it->second);
    }
    template <class T>
    const T* get_meta(const std::string& key) const {
        auto it = _metas.find(key);
        return it == _metas.end() ? nullptr : std::any_cast<T>(&it->second);
    }
    template <class T>
    T get_meta_or(const std::string& key, T def) const {
        const T* v = get_meta<T>(key);
        return v ? *v : def;
    }
    bool has_meta(const std::string& key) const { return _metas.count(key) != 0; }
    void remove_meta(const std::string& key) { _metas.erase(key); }

    // Updates. Both are off until turned on; lower priority runs first.
    void set_process(bool on);
    void set_physics_process(bool on);
    bool is_processing() const { return _processing; }
    bool is_physics_processing() const { return _physics_processing; }
    void set_process_priority(int p);
    void set_physics_process_priority(int p);
    int process_priority() const { return _process_priority; }
    int physics_process_priority() const { return _physics_priority; }

    // Lifetime: freed at the end of the current frame (children with it).
    void queue_free();
    // Destroys a detached node and its subtree, all of whose ids are invalid before any
    // destructor runs (what the tree does with freed nodes).
    static void destroy(std::unique_ptr<Node> node);
    bool is_queued_for_deletion() const { return _queued_free; }
    bool is_ready() const { return _ready_done; }
    // Runs fn at the end of this frame, unless this node is freed first.
    void call_deferred(std::function<void()> fn);
    // Starts a coroutine owned by this node (runs to its first wait at once). Needs the tree.
    void start(Task task);

    Signal<> tree_entered;
    Signal<> tree_exiting;
    Signal<> ready;

protected:
    virtual void _enter_tree() {}
    virtual void _exit_tree() {}
    virtual void _ready() {}
    virtual void _process(double /*delta*/) {}
    virtual void _physics_process(double /*delta*/) {}
    // After this node got a new parent (or lost it).
    virtual void _parent_changed() {}

private:
    friend class SceneTree;
    void propagate_enter(SceneTree* tree);
    void propagate_ready();
    void propagate_exit();
    void set_parent_internal(Node* p);
    void invalidate_subtree();

    uint64_t _id;
    std::string _name;
    Node* _parent = nullptr;
    SceneTree* _tree = nullptr;
    std::vector<std::unique_ptr<Node>> _children;
    std::vector<std::string> _groups;
    std::map<std::string, std::any> _metas;
    bool _processing = false;
    bool _physics_processing = false;
    int _process_priority = 0;
    int _physics_priority = 0;
    bool _queued_free = false;
    bool _ready_done = false;
};

}  // namespace eng
