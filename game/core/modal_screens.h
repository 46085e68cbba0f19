#pragma once
// Which screens own the input right now. The modal flag is never stored: it is true while any
// screen here is open, so closing one screen never clears another's hold, and a screen that
// closes (or is freed while open) can never leave play input dead.
//
// A screen opens its entry when it shows and closes it when it hides:
//     actions->modal.open(this);  ...  actions->modal.close(this);
// One node may hold several entries by tag (a menu and its sub-page, the HUD's chat line).
// Readers test the flag as a bool: `if (a && a->modal) ...`.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace eng {
class Node;
}

namespace game {

class ModalScreens {
public:
    // Opening twice or closing what is not open does nothing. A null screen is an entry that
    // only close() ends (tests, code without a node).
    void open(const eng::Node* screen, std::string_view tag = {});
    void close(const eng::Node* screen, std::string_view tag = {});
    void set(const eng::Node* screen, bool open_now, std::string_view tag = {});
    bool is_open(const eng::Node* screen, std::string_view tag = {}) const;

    // Some screen is open (entries of freed nodes do not count).
    bool any() const;
    operator bool() const { return any(); }
    // Some screen other than this entry is open: what lies under the chat line, say.
    bool any_but(const eng::Node* screen, std::string_view tag = {}) const;
    // The open entries by tag (a node's entry without a tag reads as its name), for logs.
    std::vector<std::string> open_names() const;
    void clear() { _open.clear(); }

private:
    struct Entry {
        uint64_t id;  // node instance id, 0 for none
        std::string tag;
    };
    void prune() const;
    static uint64_t id_of(const eng::Node* n);

    mutable std::vector<Entry> _open;
};

}  // namespace game
