// extract PAGEFILE town|school [REPEAT]
//
// Parses a saved page and runs a page check's selector work on it REPEAT
// times (default 1) in one process. Prints "items=N sha256=HEX" on standard
// output, where N is the number of town items or of school entries found and
// HEX the SHA-256 of the extracted texts joined with nothing between (town:
// date, title, link and excerpt of each item in page order; school: title,
// summary and link), and "iter_us T1 T2 ..." on standard error, the
// microseconds each round of parsing and extraction took.
#include "pages/extract.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "modules/html/html.hpp"
#include "modules/selector/parse-notes.hpp"
#include "modules/selector/selection.hpp"
#include "sha256.hpp"

namespace {

struct Extracted {
    std::size_t items = 0;
    std::vector<std::string> texts;  // in hashing order
};

// The parse as the town check has it: the items noted while parsing.
Extracted Town(std::string_view body) {
    const selector::ParseNotes notes(pages::kTalbrunnItemSelector);
    const html::ParseLimits none{std::chrono::nanoseconds::max(), SIZE_MAX};
    auto page = std::move(*html::Document::ParseWithin(body, none, *notes.Note()));
    Extracted out;
    selector::Selection items = pages::TalbrunnItems(page);
    out.items = items.Size();
    pages::TalbrunnItemReader reader;
    items.Each([&out, &reader](int, const selector::Selection& one) {
        pages::TalbrunnItem item = reader.Read(one);
        out.texts.push_back(std::move(item.date));
        out.texts.push_back(std::move(item.title));
        out.texts.push_back(std::move(item.href));
        out.texts.push_back(std::move(item.excerpt));
    });
    return out;
}

Extracted School(std::string_view body) {
    auto page = html::Document::Parse(body);
    Extracted out;
    selector::Selection entries = pages::SchoolEntries(page);
    out.items = entries.Size();
    out.texts = {pages::SchoolTitle(entries), pages::SchoolSummary(entries),
                 pages::SchoolHref(entries)};
    return out;
}

int Usage() {
    std::cerr << "usage: extract PAGEFILE town|school [REPEAT]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) return Usage();
    std::string_view kind = argv[2];
    if (kind != "town" && kind != "school") return Usage();
    long repeat = 1;
    if (argc == 4) {
        char* end = nullptr;
        repeat = std::strtol(argv[3], &end, 10);
        if (end == argv[3] || *end != '\0' || repeat < 1) return Usage();
    }

    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::cerr << "extract: cannot open " << argv[1] << "\n";
        return 1;
    }
    // Read into a string of the file's size, not one grown as it is read,
    // so that the page costs its own size and no more.
    std::string body;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    if (size > 0) {
        body.resize(static_cast<std::size_t>(size));
        file.read(body.data(), size);
    }
    if (!file) {
        std::cerr << "extract: cannot read " << argv[1] << "\n";
        return 1;
    }

    try {
        Extracted result;
        std::vector<long long> micros;
        for (long i = 0; i < repeat; ++i) {
            auto start = std::chrono::steady_clock::now();
            result = kind == "town" ? Town(body) : School(body);
            auto took = std::chrono::steady_clock::now() - start;
            micros.push_back(std::chrono::duration_cast<std::chrono::microseconds>(took).count());
        }

        bench::Sha256 sha;
        for (const std::string& text : result.texts) sha.Update(text);
        std::cout << "items=" << result.items << " sha256=" << sha.HexDigest() << "\n";
        std::cerr << "iter_us";
        for (long long us : micros) std::cerr << ' ' << us;
        std::cerr << "\n";
    } catch (const std::exception& error) {
        std::cerr << "extract: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
