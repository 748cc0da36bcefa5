// extract PAGEFILE town|school [REPEAT]
//
// Parses a saved page and runs a page check's selector work on it REPEAT
// times (default 1) in one process. Prints "items=N sha256=HEX" on standard
// output, where N is the number of town items or of school entries found and
// HEX the SHA-256 of the extracted texts joined with nothing between (town:
// date, title, link and excerpt of each item in page order; school: title,
// summary and link), and "iter_us T1 T2 ..." on standard error, the
// microseconds each round of parsing and extraction took (the digest's own
// time left out).
#include "pages/extract.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "modules/html/html.hpp"
#include "modules/selector/parse-notes.hpp"
#include "modules/selector/selection.hpp"
#include "sha256.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Extracted {
    std::size_t items = 0;
    std::string digest;         // of the texts in page order
    Clock::duration hashing{};  // the part of the round spent on the digest
};

// Adds `texts` to the digest, counting the time it took apart.
void Hash(bench::Sha256& sha, std::initializer_list<const std::string*> texts, Extracted& out) {
    const Clock::time_point start = Clock::now();
    for (const std::string* text : texts) sha.Update(*text);
    out.hashing += Clock::now() - start;
}

// The parse as the town check has it: the items noted while parsing. In
// both, the texts are hashed as they are read, one item at a time, as the
// town check reviews its items; in the last round the page goes once it is
// parsed, as in the checks (the tree holds copies of all it needs), so that
// the peak memory is a check's. Earlier rounds keep it for the next.
Extracted Town(std::string& body, bool last) {
    const selector::ParseNotes notes(pages::kTalbrunnItemSelector);
    const html::ParseLimits none{std::chrono::nanoseconds::max(), SIZE_MAX};
    auto page = std::move(*html::Document::ParseWithin(body, none, *notes.Note()));
    if (last) std::string().swap(body);
    Extracted out;
    selector::Selection items = pages::TalbrunnItems(page);
    out.items = items.Size();
    pages::TalbrunnItemReader reader;
    bench::Sha256 sha;
    items.Each([&sha, &reader, &out](int, const selector::Selection& one) {
        const pages::TalbrunnItem item = reader.Read(one);
        Hash(sha, {&item.date, &item.title, &item.href, &item.excerpt}, out);
    });
    out.digest = sha.HexDigest();
    return out;
}

Extracted School(std::string& body, bool last) {
    auto page = html::Document::Parse(body);
    if (last) std::string().swap(body);
    Extracted out;
    selector::Selection entries = pages::SchoolEntries(page);
    out.items = entries.Size();
    bench::Sha256 sha;
    const std::string title = pages::SchoolTitle(entries);
    const std::string summary = pages::SchoolSummary(entries);
    const std::string href = pages::SchoolHref(entries);
    Hash(sha, {&title, &summary, &href}, out);
    out.digest = sha.HexDigest();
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
            const bool last = i + 1 == repeat;
            const Clock::time_point start = Clock::now();
            result = kind == "town" ? Town(body, last) : School(body, last);
            const Clock::duration took = Clock::now() - start - result.hashing;
            micros.push_back(std::chrono::duration_cast<std::chrono::microseconds>(took).count());
        }

        std::cout << "items=" << result.items << " sha256=" << result.digest << "\n";
        std::cerr << "iter_us";
        for (long long us : micros) std::cerr << ' ' << us;
        std::cerr << "\n";
    } catch (const std::exception& error) {
        std::cerr << "extract: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
