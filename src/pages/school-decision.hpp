#pragma once
// What a run of the school check decides, as steps (see plan.hpp). Pure: the
// bot carries the steps out (school.cpp), the preview shows them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modules/config.hpp"
#include "modules/database.hpp"
#include "modules/html.hpp"
#include "modules/http.hpp"
#include "pages/plan.hpp"
#include "pages/school.hpp"

namespace pages {

inline constexpr std::string_view kSchoolPageKey = "school";

// The room of the school's messages: the first page entry's, whatever its
// page key. Without one, the run logs why and ends before fetching anything
// (nullopt).
std::optional<std::string> SchoolRoom(const std::vector<config::PageItem>& pages,
                                      const StepSink& sink);

// The steps the fetched response leads to; whether the run goes on.
bool SchoolResponseSteps(const http::Response& response, const StepSink& sink);

// The texts of the first teaser entry, exactly as the page holds them.
struct SchoolEntry {
    std::string title;
    std::string summary;
    std::string href;
};
// Parses the body within the site's time and memory limits; see ParsePage.
std::optional<html::Document> ParseSchoolPage(std::string_view body, const SchoolSite& site,
                                              const StepSink& sink);

// The record of a page on which nothing matches the entry selector, as after
// a change of the site's layout.
inline constexpr std::string_view kNoSchoolEntryLine =
    "no news entry on the nordwald schule page: nothing matches .news-teaser ul li:first-of-type";

// The first teaser entry's texts. A page without any entry logs
// kNoSchoolEntryLine and ends the run (nullopt): nothing is looked up,
// stored or sent.
std::optional<SchoolEntry> ReadSchoolEntry(const html::Document& page, const StepSink& sink);

// The run against the stored title: the title insert on a first run, the
// title update when the title changed, each together with the title's record
// in `announced`, then the "header ..." line, the one message and the end of
// the record. A title that is stored and still recorded (a run ended before
// its message was done) is announced now without storing, once the store has
// shown that it takes writes. The end of the process when the title cannot be
// read.
void DecideSchool(const SchoolEntry& entry, const database::TitleLookup& stored,
                  const std::string& room, const SchoolSite& site, const StepSink& sink);

}  // namespace pages
