// Any bytes as a fetched page: parsing it and the selector work of both page
// checks must never crash, hang or leak. The items found (the town's from the
// elements noted while parsing, and by testing every element) are compared
// with a plain walk of the tree that applies the same selectors by hand.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "modules/html/html.hpp"
#include "modules/selector/parse-notes.hpp"
#include "modules/selector/selection.hpp"
#include "pages/extract.hpp"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// The node after `node` in document order, or no node. Iterative, so deep
// pages cost no stack.
html::Node Next(html::Node node) {
    if (html::Node child = node.FirstChild()) return child;
    for (; node; node = node.Parent())
        if (html::Node sibling = node.NextSibling()) return sibling;
    return {};
}

// Whether the element's class attribute lists `name` (case-sensitive; the
// list is split at ASCII white space).
bool HasClass(html::Node element, std::string_view name) {
    auto classes = element.Attr("class");
    if (!classes) return false;
    std::string_view rest = *classes;
    constexpr std::string_view space = " \t\n\f\r";
    while (!rest.empty()) {
        auto start = rest.find_first_not_of(space);
        if (start == std::string_view::npos) break;
        rest.remove_prefix(start);
        auto end = rest.find_first_of(space);
        if (rest.substr(0, end) == name) return true;
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
    }
    return false;
}

bool HasAncestor(html::Node node, bool (*test)(html::Node)) {
    for (html::Node up = node.Parent(); up; up = up.Parent())
        if (up.IsElement() && test(up)) return true;
    return false;
}

bool IsTeaser(html::Node element) { return HasClass(element, "news-teaser"); }
bool IsListInTeaser(html::Node element) {
    return element.Name() == "ul" && HasAncestor(element, IsTeaser);
}

// ".news-teaser ul li:first-of-type"
bool IsSchoolEntry(html::Node element) {
    if (element.Name() != "li" || !HasAncestor(element, IsListInTeaser)) return false;
    for (html::Node before = element.PrevSibling(); before; before = before.PrevSibling())
        if (before.SameType(element)) return false;
    return true;
}

// ".post-item"
bool IsTownItem(html::Node element) { return HasClass(element, "post-item"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Parsed as the town check parses: its items noted while parsing.
    const selector::ParseNotes notes(pages::kTalbrunnItemSelector);
    const html::ParseLimits none{std::chrono::nanoseconds::max(), SIZE_MAX};
    auto page = std::move(*html::Document::ParseWithin(
        std::string_view(reinterpret_cast<const char*>(data), size), none, *notes.Note()));

    std::vector<html::Node> schoolEntries, townItems;
    for (html::Node node = page.Root(); node; node = Next(node)) {
        if (!node.IsElement()) continue;
        if (IsSchoolEntry(node)) schoolEntries.push_back(node);
        if (IsTownItem(node)) townItems.push_back(node);
    }

    // School: the entries, then their title, summary and link.
    selector::Selection entries = pages::SchoolEntries(page);
    Check(entries.Nodes() == schoolEntries);
    std::string title = pages::SchoolTitle(entries);
    std::string summary = pages::SchoolSummary(entries);
    std::string href = pages::SchoolHref(entries);
    Check(!entries.Empty() || (title.empty() && summary.empty() && href.empty()));

    // Town: every item in page order, read in turn by one reader as the check
    // does, and each alone: what the reader keeps between items changes nothing.
    // The items found from the notes, and by testing every element.
    selector::Selection items = pages::TalbrunnItems(page);
    Check(items.Nodes() == townItems);
    Check(selector::Selection::Root(page)
              .Find(selector::Selector::Parse(pages::kTalbrunnItemSelector))
              .Nodes() == townItems);
    std::size_t visited = 0;
    pages::TalbrunnItemReader reader;
    items.Each([&](int index, const selector::Selection& one) {
        Check(index >= 0 && static_cast<std::size_t>(index) == visited);
        Check(one.Size() == 1 && one.Nodes().front() == townItems[visited]);
        pages::TalbrunnItem inTurn = reader.Read(one);
        pages::TalbrunnItem alone = pages::ReadTalbrunnItem(one);
        Check(inTurn.date == alone.date && inTurn.title == alone.title &&
              inTurn.href == alone.href && inTurn.excerpt == alone.excerpt);
        ++visited;
    });
    Check(visited == townItems.size());
    return 0;
}
