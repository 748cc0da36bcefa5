// The built-in check rows and the list of their names for the preview.
#include "pages/checks.hpp"

#include "pages/school-decision.hpp"
#include "pages/talbrunn-decision.hpp"

namespace pages {

std::vector<PageCheck> BuiltInChecks() { return {SchoolCheck(), TalbrunnCheck()}; }

std::string CheckNames(const std::vector<PageCheck>& checks) {
    std::string names;
    for (std::size_t i = 0; i < checks.size(); ++i) {
        // For keys a, b, c: i = 1 adds ", " and i = 2, the last, adds " or ".
        if (i > 0) names += i + 1 == checks.size() ? " or " : ", ";
        names += checks[i].key;
    }
    return names;
}

}  // namespace pages
