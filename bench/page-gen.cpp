// page-gen town|town-news|school BYTES
//
// Writes a generated page of about BYTES bytes to standard output, the same
// pages the benchmarks use, for trying the extract command on.
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "page-generator.hpp"

int main(int argc, char** argv) {
    char* end = nullptr;
    unsigned long long bytes = argc == 3 ? std::strtoull(argv[2], &end, 10) : 0;
    std::string_view kind = argc == 3 ? argv[1] : "";
    if ((kind != "town" && kind != "town-news" && kind != "school") || end == argv[2] ||
        *end != '\0') {
        std::cerr << "usage: page-gen town|town-news|school BYTES\n";
        return 2;
    }
    std::string page = kind == "town"        ? bench::TownPage(bytes)
                       : kind == "town-news" ? bench::TownNewsSitePage(bytes)
                                             : bench::SchoolPage(bytes);
    std::cout << page;
    return std::cout ? 0 : 1;
}
