#pragma once
// The school news check as the bot runs it: the newest teaser entry of the
// school's home page.

#include "pages/school-decision.hpp"

namespace pages {

// One run of the school check against `site`: fetch, compare the first teaser
// entry's title with the stored one, store it, and announce it in the room of
// the first page entry when it changed.
void CheckSchool(const SchoolSite& site);

}  // namespace pages
