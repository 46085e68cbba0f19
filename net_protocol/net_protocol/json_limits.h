#pragma once
// Limits every reader of JSON messages holds to. Nesting is checked on the text before a tree is
// built, so a deeply nested message never reaches a recursive conversion or copy.
#include <string_view>

namespace netp {

inline constexpr int MAX_JSON_DEPTH = 32;

// False when arrays and objects nest deeper than max_depth (a top-level object is depth 1).
// Strings are skipped with their escapes; the text need not be valid JSON.
bool json_depth_within(std::string_view text, int max_depth);

}  // namespace netp
