/*
 * Passes the school check's row and the site's sleep to RunOnBot.
 */
#include "pages/school.hpp"

#include "pages/check.hpp"

namespace pages {

void CheckSchool(const SchoolSite& site) { RunOnBot(SchoolCheck(site), site.sleep); }

}  // namespace pages
