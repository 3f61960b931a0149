#pragma once

namespace verdaks {

// How replace, delete and find match their text: exactly (both ticks off,
// the search of old), without regard to case, as a regular expression.
struct MatchRule {
    bool ignoreCase = false;
    bool regex = false;
    bool exact() const { return !ignoreCase && !regex; }
};

}  // namespace verdaks
