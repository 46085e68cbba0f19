/*
 * Keeps a list of node id and tag pairs and answers every query from it. A query first drops the
 * entries whose node id no longer resolves, so a freed screen stops counting at the next read
 * without closing anything itself. Ids are stored instead of pointers, so a dead screen is never
 * dereferenced.
 */
#include "game/core/modal_screens.h"

#include <algorithm>

#include "engine/core/node.h"

namespace game {

uint64_t ModalScreens::id_of(const eng::Node* n) { return n ? n->instance_id() : 0; }

// Entries with id 0 stay, since no node's end could close them. It is const because the const
// readers call it, which is why `_open` is mutable.
void ModalScreens::prune() const {
    std::erase_if(_open, [](const Entry& e) { return e.id && !eng::Node::from_instance_id(e.id); });
}

void ModalScreens::open(const eng::Node* screen, std::string_view tag) {
    if (!is_open(screen, tag)) _open.push_back({id_of(screen), std::string(tag)});
}

void ModalScreens::close(const eng::Node* screen, std::string_view tag) {
    const uint64_t id = id_of(screen);
    std::erase_if(_open, [&](const Entry& e) { return e.id == id && e.tag == tag; });
}

void ModalScreens::set(const eng::Node* screen, bool open_now, std::string_view tag) {
    if (open_now)
        open(screen, tag);
    else
        close(screen, tag);
}

bool ModalScreens::is_open(const eng::Node* screen, std::string_view tag) const {
    prune();
    const uint64_t id = id_of(screen);
    return std::any_of(_open.begin(), _open.end(), [&](const Entry& e) { return e.id == id && e.tag == tag; });
}

bool ModalScreens::any() const {
    prune();
    return !_open.empty();
}

bool ModalScreens::any_but(const eng::Node* screen, std::string_view tag) const {
    prune();
    const uint64_t id = id_of(screen);
    return std::any_of(_open.begin(), _open.end(), [&](const Entry& e) { return e.id != id || e.tag != tag; });
}

std::vector<std::string> ModalScreens::open_names() const {
    prune();
    std::vector<std::string> out;
    for (const Entry& e : _open) {
        const eng::Node* n = e.id ? eng::Node::from_instance_id(e.id) : nullptr;
        // The tag wins over the node's name; "?" is left for a null screen opened without a tag.
        out.push_back(!e.tag.empty() ? e.tag : n ? n->name() : std::string("?"));
    }
    return out;
}

}  // namespace game
