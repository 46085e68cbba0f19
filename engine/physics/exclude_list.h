#pragma once
// The instance ids a query passes through. Queries name one or two (the caster, what it
// carries), so a few live inline: setting up a ray's exclusions allocates nothing. Longer
// lists spill to the heap and still work.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace eng {

class ExcludeList {
public:
    static constexpr size_t INLINE = 6;

    ExcludeList() = default;
    ExcludeList(std::initializer_list<uint64_t> ids) { assign(ids.begin(), ids.end()); }
    ExcludeList(const std::vector<uint64_t>& ids) { assign(ids.data(), ids.data() + ids.size()); }
    ExcludeList& operator=(std::initializer_list<uint64_t> ids) {
        assign(ids.begin(), ids.end());
        return *this;
    }
    ExcludeList& operator=(const std::vector<uint64_t>& ids) {
        assign(ids.data(), ids.data() + ids.size());
        return *this;
    }

    void push_back(uint64_t id) {
        if (_size < INLINE) {
            _inline[_size++] = id;
            return;
        }
        if (_size == INLINE) _heap.assign(_inline.begin(), _inline.end());
        _heap.push_back(id);
        ++_size;
    }
    void clear() {
        _size = 0;
        _heap.clear();
    }
    bool empty() const { return _size == 0; }
    size_t size() const { return _size; }
    const uint64_t* begin() const { return _size <= INLINE ? _inline.data() : _heap.data(); }
    const uint64_t* end() const { return begin() + _size; }
    uint64_t operator[](size_t i) const { return begin()[i]; }
    bool contains(uint64_t id) const { return std::find(begin(), end(), id) != end(); }

private:
    void assign(const uint64_t* a, const uint64_t* b) {
        clear();
        for (; a != b; ++a) push_back(*a);
    }

    std::array<uint64_t, INLINE> _inline{};
    size_t _size = 0;
    std::vector<uint64_t> _heap;  // the whole list once it outgrows the inline slots
};

}  // namespace eng
