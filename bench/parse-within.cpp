// parse-within PAGEFILE [MEMORY_LIMIT_MIB]
//
// Reads a saved page and parses it as the checks do, within the time limit
// and the memory limit (default: the checks' own). Prints "parsed", "gave up:
// time" or "gave up: memory" and the heap the parse held at its end on
// standard output; for measuring a page's peak memory from outside, e.g.
// with /usr/bin/time -v.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "modules/html/heap-in-use.hpp"
#include "modules/html/html.hpp"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: parse-within PAGEFILE [MEMORY_LIMIT_MIB]\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "parse-within: cannot read %s\n", argv[1]);
        return 2;
    }
    const std::string body((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    html::ParseLimits limits;
    if (argc == 3) limits.memoryBytes = std::strtoull(argv[2], nullptr, 10) << 20;
    const std::size_t before = html::BytesInUse();
    html::Document::Limited parsed = html::Document::ParseWithin(body, limits);
    const std::size_t held = html::BytesInUse() - before;
    if (parsed)
        std::cout << "parsed";
    else
        std::cout << (parsed.error().reason == html::ParseGaveUp::Memory ? "gave up: memory"
                                                                         : "gave up: time");
    std::cout << " heap_held_mib=" << held / (1u << 20) << "\n";
    return 0;
}
