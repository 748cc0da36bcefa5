// Generated pages shaped like the two watched sites: head, menus, footer and
// filler around the news items, picked by a seeded Random.
#include "page-generator.hpp"

#include <string_view>

#include "random.hpp"

namespace bench {
namespace {

// clang-format off
constexpr std::string_view kWords[] = {
    "Stadt", "Rathaus", "Bürger", "Gemeinderat", "Sitzung", "Haushalt", "Straße", "Sanierung",
    "Wasser", "Leitung", "Kindergarten", "Schule", "Verein", "Sport", "Fest", "Markt",
    "Bibliothek", "Öffnungszeiten", "Feuerwehr", "Übung", "Abfall", "Termine", "Bauarbeiten",
    "Umleitung", "Freibad", "Saison", "Ehrenamt", "Jugend", "Senioren", "Nachmittag",
    "Anmeldung", "Ausstellung", "Konzert", "Kirche", "Wald", "Spielplatz", "Radweg",
    "Bürgermeister", "Förderung", "Energie", "Glasfaser", "Ausbau", "und", "der", "die", "das",
    "mit", "für", "am", "im", "zum", "ab", "bis", "wird", "werden", "sind"};
// clang-format on

void Words(std::string& out, Random& random, std::size_t count) {
    // The space goes between words only, while the extras follow any word, the last one too: a
    // menu label of one word can come out as "Schule,".
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += ' ';
        out += random.Pick(kWords);
        std::size_t roll = random.Below(40);
        if (roll == 0)
            out += " &amp;";
        else if (roll == 1)
            out += "&nbsp;–";
        else if (roll == 2)
            out += ',';
    }
}

// The number n keeps slugs apart even if the random parts agree. For n = 12 and draws 7, 430 and
// 88 the slug is "beitrag-12-w7-w430-w88", plain ASCII that needs no escaping in a link.
std::string Slug(Random& random, std::size_t n) {
    std::string slug = "beitrag-" + std::to_string(n);
    for (int i = 0; i < 3; ++i) slug += "-w" + std::to_string(random.Below(1000));
    return slug;
}

// Days stop at 28 so that each date exists in any month. Draws of 4, 10 and 3 give "05.11.2018",
// with day and month padded to two digits.
std::string Date(Random& random) {
    std::string day = std::to_string(1 + random.Below(28));
    std::string month = std::to_string(1 + random.Below(12));
    if (day.size() < 2) day = "0" + day;
    if (month.size() < 2) month = "0" + month;
    return day + "." + month + "." + std::to_string(2015 + random.Below(10));
}

// The title is added as it stands, so the caller must pass it already escaped, as with "&#8211;".
// The loops below draw from the same random as the rest of the page, so changing their counts
// changes all the text after them.
void Head(std::string& out, std::string_view title, Random& random) {
    out +=
        "<!DOCTYPE html>\n<html lang=\"de-DE\">\n<head>\n<meta charset=\"UTF-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    out += title;
    out += "</title>\n<link rel=\"stylesheet\" href=\"/assets/css/theme.min.css?ver=6.4.2\">\n";
    out += "<style id=\"theme-inline-css\">\n";
    // These rules name post-item inside a style element, where it is text and no element. The
    // offset of 100000 keeps the colour at six digits.
    for (int i = 0; i < 60; ++i) {
        out += ".block-" + std::to_string(i) +
               " > .inner:not(.post-item) { margin: " + std::to_string(random.Below(40)) +
               "px auto; color: #" + std::to_string(100000 + random.Below(800000)) + "; }\n";
    }
    out += "@media (max-width: 782px) { .main-menu li > ul { display: none } }\n</style>\n";
    // The script holds strings that look like a news item with its title link. A parser must keep
    // them as script text up to the closing tag; the "<\/" in them is how JavaScript strings avoid
    // writing an end tag.
    out +=
        "<script>\nwindow.dataLayer = window.dataLayer || [];\n"
        "function render(items) {\n  var html = '';\n"
        "  for (var i = 0; i < items.length; i++) {\n"
        "    if (items[i].a < 3 && items[i].b > 1) html += '<div class=\"post-item\">' +\n"
        "      '<h2 class=\"post-title\"><a href=\"' + items[i].url + '\">' + items[i].t + "
        "'<\\/a><\\/h2><\\/div>';\n  }\n  return html;\n}\n";
    for (int i = 0; i < 40; ++i)
        out += "var cfg" + std::to_string(i) +
               " = {\"id\": " + std::to_string(random.Below(99999)) +
               ", \"label\": \"<span class='date_label'>\", \"on\": true};\n";
    out +=
        "</script>\n<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\","
        "\"@type\":\"WebPage\",\"name\":\"Aktuelles\"}</script>\n</head>\n";
}

// Always 8 entries with 6 links below each, 56 links in all, whatever the page size. The class
// goes into the attribute unescaped.
void Menu(std::string& out, Random& random, std::string_view cls) {
    out += "<nav class=\"";
    out += cls;
    out += "\" aria-label=\"Hauptmenü\">\n<ul class=\"menu\">\n";
    for (int i = 0; i < 8; ++i) {
        out += "<li class=\"menu-item menu-item-has-children\"><a href=\"/bereich-" +
               std::to_string(i) + "/\">";
        Words(out, random, 1);
        out += "</a>\n<ul class=\"sub-menu\">\n";
        for (int j = 0; j < 6; ++j) {
            out += "<li class=\"menu-item\"><a href=\"/bereich-" + std::to_string(i) + "/seite-" +
                   std::to_string(j) + "/\">";
            Words(out, random, 2);
            out += "</a></li>\n";
        }
        out += "</ul></li>\n";
    }
    out += "</ul>\n</nav>\n";
}

// Closes body and html as well, so it has to be the last thing on the page. The page builders
// first write it to a string of its own, to know its length while they fill the page.
void Footer(std::string& out, Random& random) {
    out += "<footer class=\"site-footer\">\n<div class=\"widgets\">\n";
    for (int i = 0; i < 3; ++i) {
        out += "<section class=\"widget\"><h3>";
        Words(out, random, 2);
        out += "</h3><ul>";
        for (int j = 0; j < 5; ++j) {
            // Steps of ten keep the links apart: the three sections get 0 to 4, 10 to 14 and 20 to
            // 24.
            out += "<li><a href=\"/info/" + std::to_string(i * 10 + j) + "\">";
            Words(out, random, 3);
            out += "</a></li>";
        }
        out += "</ul></section>\n";
    }
    out +=
        "</div>\n<p class=\"copyright\">&copy; Stadt Talbrunn</p>\n</footer>\n"
        "<script src=\"/assets/js/theme.min.js?ver=6.4.2\" defer></script>\n"
        "<script>document.documentElement.className += ' js';</script>\n</body>\n</html>\n";
}

// One slug serves both the title link and the read-more link, so the two lead to the same address.
// The caller must give each item its own n, as it also makes the element id.
void TalbrunnItem(std::string& out, Random& random, std::size_t n) {
    std::string slug = Slug(random, n);
    out += "<article id=\"post-" + std::to_string(n) + "\" class=\"post-item post-" +
           std::to_string(n) + " type-post status-publish\">\n";
    out += "  <div class=\"post-meta\"><span class=\"date_label\">" + Date(random) +
           "</span> <span class=\"category\"><a href=\"/kategorie/rathaus/\">Rathaus</a>"
           "</span></div>\n";
    out += "  <h2 class=\"post-title\"><a href=\"https://www.talbrunn.de/aktuelles/" + slug +
           "/\" rel=\"bookmark\">";
    Words(out, random, 3 + random.Below(6));
    out += "</a></h2>\n  <div class=\"post-excerpt\">\n    <p>";
    Words(out, random, 20 + random.Below(40));
    // Some excerpts get an inline element, so that their text is spread over more than one node.
    if (random.Chance(30)) {
        out += " <strong>";
        Words(out, random, 3);
        out += "</strong>";
    }
    out +=
        " [&hellip;]</p>\n  </div>\n  <a class=\"read-more\" href=\"https://www.talbrunn.de/"
        "aktuelles/" +
        slug + "/\">Weiterlesen</a>\n</article>\n";
}

// The link wraps both heading and summary, and its address is relative, unlike those of the town
// items.
void SchoolTeaser(std::string& out, Random& random, std::size_t entries, std::size_t list) {
    out += "<section class=\"news-teaser\">\n<h2>Aktuelles</h2>\n<ul>\n";
    for (std::size_t i = 0; i < entries; ++i) {
        // Numbers the entries by list, so that list 1 starts at beitrag-100 and list 2 at
        // beitrag-200; they stay apart for up to 100 entries a list.
        out += "<li>\n  <a href=\"/aktuelles/" + Slug(random, list * 100 + i) + "\">\n    <h4>";
        Words(out, random, 3 + random.Below(5));
        out += "</h4>\n    <p class=\"news-summary\">";
        Words(out, random, 15 + random.Below(20));
        out += "</p>\n  </a>\n</li>\n";
    }
    out += "</ul>\n<a class=\"all-news\" href=\"/aktuelles\">Alle Nachrichten</a>\n</section>\n";
}

// About 20 KB of theme CSS, as a site builder inlines it.
void InlineCss(std::string& out, Random& random) {
    out += "<style id=\"global-styles-inline-css\">\n";
    // The test is on the whole of `out`, so what the caller wrote before counts towards the 20,000
    // bytes, and a longer `out` would get an empty style element. It therefore has to be called
    // near the top of the page.
    for (int i = 0; out.size() < 20'000; ++i) {
        out += ".wp-block-" + std::to_string(i) + " .post-item-" + std::to_string(i % 7) +
               ", .has-color-" + std::to_string(i) + "{color:var(--wp--preset--color--c" +
               std::to_string(random.Below(90)) +
               ");margin-block-start:" + std::to_string(random.Below(40)) + "px}\n";
    }
    out += "</style>\n";
}

// Excerpt text with inline markup nested two or three deep, comments and
// references, as an editor writes it.
void RichExcerpt(std::string& out, Random& random) {
    // Six parts of running text, each with one ending chosen below. The paragraph is closed here,
    // so the caller supplies only the element around it.
    out += "<p>";
    for (int part = 0; part < 6; ++part) {
        Words(out, random, 6 + random.Below(10));
        // Rolls 4 and 5 both take the default, so a plain comma is twice as likely as any one kind
        // of markup.
        switch (random.Below(6)) {
            case 0:
                out += " <strong>";
                Words(out, random, 2);
                out += " <em>";
                Words(out, random, 2);
                out += "</em></strong>";
                break;
            case 1:
                out += " <a href=\"/aktuelles/hinweis-" + std::to_string(random.Below(900)) +
                       "/\" class=\"post-link\"><span class=\"post-excerpt-link\">";
                Words(out, random, 2);
                out += "</span></a>";
                break;
            case 2:
                // The reference inside the comment stays undecoded and is no part of the text,
                // while the two quotation marks outside it are decoded.
                out += " <!-- redaktion: gepr&uuml;ft --> &bdquo;";
                Words(out, random, 2);
                out += "&ldquo;";
                break;
            case 3:
                // The class only begins like date_label. A class selector compares whole names, so
                // one for date_label passes over this span, but a search for the bare string would
                // not.
                out += " &#8211; <span class=\"date_label-updated\">";
                Words(out, random, 1);
                out += "</span>";
                break;
            default:
                out += ",";
                break;
        }
        out += ' ';
    }
    out += "&hellip;</p>";
}

// Differs from TalbrunnItem in having a wrapper, a thumbnail, an h3 for the title and several
// classes on one element. Names such as post-item-wrapper, post-title-sep and post-excerpt-more
// begin like the real ones without being them, which makes class matching do more work.
void TownNewsItem(std::string& out, Random& random, std::size_t n) {
    std::string slug = Slug(random, n);
    out += "<div class=\"post-item-wrapper col-md-6\">\n<article id=\"post-" + std::to_string(n) +
           "\" class=\"post-item type-post has-post-thumbnail category-rathaus\">\n";
    out += "  <figure class=\"post-thumbnail\"><a href=\"https://www.talbrunn.de/aktuelles/" +
           slug + "/\"><img src=\"/uploads/" + slug +
           "-300x200.jpg\" alt=\"\" loading=\"lazy\" width=\"300\" height=\"200\"></a>"
           "</figure>\n";
    out += "  <div class=\"post-meta\"><span class=\"date_label\">" + Date(random) +
           "</span><span class=\"post-title-sep\"> | </span><span class=\"category\">"
           "<a href=\"/kategorie/rathaus/\" rel=\"category tag\">Rathaus</a></span></div>\n";
    out += "  <h3 class=\"post-title entry-title\"><a href=\"https://www.talbrunn.de/aktuelles/" +
           slug + "/\" rel=\"bookmark\">";
    Words(out, random, 3 + random.Below(6));
    out += "</a></h3>\n  <div class=\"post-excerpt entry-summary\">";
    RichExcerpt(out, random);
    out +=
        "</div>\n  <div class=\"post-excerpt-more\"><a class=\"read-more\" "
        "href=\"https://www.talbrunn.de/aktuelles/" +
        slug +
        "/\">Weiterlesen<span class=\"screen-reader-text\"> &raquo;</span></a></div>\n"
        "</article>\n</div>\n";
}

// Filler that repeats the h4, p and a elements of the teaser outside any news-teaser section, so
// element names alone do not tell a news entry from the rest.
void SchoolBlock(std::string& out, Random& random, std::size_t n) {
    out += "<section class=\"content-block block-" + std::to_string(n) + "\">\n<h2>";
    Words(out, random, 3);
    out += "</h2>\n<div class=\"inner\"><p>";
    Words(out, random, 40 + random.Below(40));
    out += "</p>\n<ul class=\"facts\">";
    for (int i = 0; i < 4; ++i) {
        out += "<li><h4>";
        Words(out, random, 2);
        out += "</h4><a href=\"/seite/" + std::to_string(n) + "-" + std::to_string(i) + "\">";
        Words(out, random, 4);
        out += "</a></li>";
    }
    out += "</ul></div>\n</section>\n";
}

}  // namespace

// A page never falls short of `bytes`, but runs over by part of the last item and by the
// pagination, which the loop does not count. A small `bytes` gives the frame with no items.
std::string TownPage(std::size_t bytes) {
    Random random(0x7A1B);
    std::string out;
    // The extra room is for that overrun, so that the string need not grow again near its end.
    out.reserve(bytes + 8192);
    Head(out, "Aktuelles &#8211; Stadt Talbrunn", random);
    out +=
        "<body class=\"archive category category-aktuelles\">\n<header class=\"site-header\">"
        "<a class=\"logo\" href=\"/\"><img src=\"/logo.svg\" alt=\"Stadt Talbrunn\"></a>\n";
    Menu(out, random, "main-menu");
    out +=
        "</header>\n<main id=\"content\">\n<h1 class=\"page-title\">Aktuelles</h1>\n"
        "<div class=\"post-list\">\n";
    std::string footer;
    // Made before the items, though it is added after them: its length is needed in the loop
    // condition. As all draws before the items are the same for any size, a smaller page holds the
    // first items of a larger one.
    Footer(footer, random);
    for (std::size_t n = 1; out.size() + footer.size() < bytes; ++n) TalbrunnItem(out, random, n);
    out +=
        "</div>\n<nav class=\"pagination\"><a class=\"next\" href=\"/aktuelles/page/2/\">"
        "Ältere Beiträge</a></nav>\n</main>\n";
    out += footer;
    return out;
}

std::string TownNewsSitePage(std::size_t bytes) {
    Random random(0x7A1C);
    std::string out;
    out.reserve(bytes + 8192);
    out +=
        "<!DOCTYPE html>\n<html lang=\"de-DE\">\n<head>\n<meta charset=\"UTF-8\">\n"
        "<title>Aktuelles &#8211; Stadt Talbrunn</title>\n";
    // Follows a short head written here instead of the one from Head, so nearly all of the 20,000
    // bytes are style rules.
    InlineCss(out, random);
    out += "</head>\n<body class=\"archive category wp-theme\">\n<header class=\"site-header\">\n";
    Menu(out, random, "main-menu");
    out +=
        "</header>\n<main id=\"content\">\n<h1 class=\"page-title\">Aktuelles</h1>\n"
        "<div class=\"post-list row\">\n";
    std::string footer;
    Footer(footer, random);
    for (std::size_t n = 1; out.size() + footer.size() < bytes; ++n) TownNewsItem(out, random, n);
    out += "</div>\n</main>\n";
    out += footer;
    return out;
}

// `entries` counts for each of the two teaser lists, so the page holds twice that many.
std::string SchoolPage(std::size_t bytes, std::size_t entries) {
    Random random(0x5C4001);
    std::string out;
    out.reserve(bytes + 8192);
    Head(out, "Nordwald-Schule", random);
    out += "<body class=\"home\">\n<header>\n";
    Menu(out, random, "main-nav");
    out += "</header>\n<main>\n";
    SchoolTeaser(out, random, entries, 1);
    std::string footer;
    Footer(footer, random);
    // Shared by both loops, so the block numbers run on after the second list and no block class
    // or link repeats.
    std::size_t n = 0;
    // The second teaser list stands halfway down the page.
    while (out.size() < bytes / 2) SchoolBlock(out, random, n++);
    // If the head, menu and first list already fill half the page, no block comes between and the
    // two lists stand one after the other. The list is written even when the page is already over
    // its size.
    SchoolTeaser(out, random, entries, 2);
    while (out.size() + footer.size() < bytes) SchoolBlock(out, random, n++);
    out += "</main>\n";
    out += footer;
    return out;
}

}  // namespace bench
