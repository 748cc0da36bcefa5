// newsbot-preview: what each page check would do now, run with the bot's own
// decision code, touching neither data.db nor any room.
//
//   newsbot-preview [--json] [--page CHECK=FILE]... [CHECK...]

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modules/config/config.hpp"
#include "modules/database/database.hpp"
#include "pages/check.hpp"
#include "pages/checks.hpp"
#include "preview/human-output.hpp"
#include "preview/json-output.hpp"
#include "preview/preview.hpp"

namespace {

constexpr std::string_view kUsage =
    "usage: newsbot-preview [--json] [--page CHECK=FILE]... [CHECK...]\n";
// The help text over `checks`, the built-in rows.
std::string Help(const std::vector<pages::PageCheck>& checks) {
    const std::string every = checks.size() == 2 ? "both" : "all";
    return "Shows what each page check of newsbot would do now: the messages it would post, to\n"
           "which room, and the title it would store. Run it in the bot's working directory:\n"
           "it reads config.yaml as the bot does and data.db read-only; it sends nothing and\n"
           "stores nothing.\n"
           "\n"
           "  CHECK              " +
           pages::CheckNames(checks) + "; without one, " + every + ", " +
           std::string(checks.front().key) +
           " first\n"
           "  --json             one JSON object per check and line, for scripts\n"
           "  --page CHECK=FILE  use the saved page FILE instead of fetching the check's page\n"
           "  --help             this text\n"
           "\n"
           "Exit status: 0 when every check was previewed, 1 when the bot would refuse\n"
           "config.yaml, 2 for wrong usage.\n";
}

// The row of the check named `name`, or null.
const pages::PageCheck* FindCheck(const std::vector<pages::PageCheck>& checks,
                                  std::string_view name) {
    for (const pages::PageCheck& check : checks)
        if (check.key == name) return &check;
    return nullptr;
}

[[noreturn]] void UsageError(const std::string& problem) {
    std::cerr << "newsbot-preview: " << problem << "\n" << kUsage;
    std::exit(2);
}

struct Arguments {
    bool json = false;
    std::vector<std::string> checks;
    std::map<std::string, std::string> files;  // check -> saved page
};

Arguments Parse(int argc, char** argv, const std::vector<pages::PageCheck>& checks) {
    const auto IsCheck = [&checks](std::string_view name) { return FindCheck(checks, name); };
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage << "\n" << Help(checks);
            std::exit(0);
        } else if (arg == "--json") {
            args.json = true;
        } else if (arg == "--page" || arg.starts_with("--page=")) {
            std::string value;
            if (arg == "--page") {
                if (i + 1 >= argc) UsageError("--page needs CHECK=FILE");
                value = argv[++i];
            } else {
                value = std::string(arg.substr(7));
            }
            const auto eq = value.find('=');
            const std::string check = value.substr(0, eq);
            if (eq == std::string::npos || !IsCheck(check) || eq + 1 == value.size())
                UsageError("--page needs CHECK=FILE with CHECK " + pages::CheckNames(checks));
            if (!args.files.emplace(check, value.substr(eq + 1)).second)
                UsageError("--page given twice for " + check);
        } else if (IsCheck(arg)) {
            for (const auto& c : args.checks)
                if (c == arg) UsageError("check named twice: " + c);
            args.checks.emplace_back(arg);
        } else if (arg.starts_with("-")) {
            UsageError("unknown option " + preview::ShowInline(arg, 200));
        } else {
            UsageError("unknown check " + preview::ShowInline(arg, 200) + " (" +
                       pages::CheckNames(checks) + ")");
        }
    }
    if (args.checks.empty())
        for (const pages::PageCheck& check : checks) args.checks.emplace_back(check.key);
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<pages::PageCheck> checks = pages::BuiltInChecks();
    const Arguments args = Parse(argc, argv, checks);
    // Saved pages are read first: a file that cannot be used is wrong usage.
    std::map<std::string, preview::PageSource> sources;
    for (const auto& [check, file] : args.files) {
        preview::FileRead read = preview::ReadPageFile(file);
        if (!read.ok)
            UsageError("cannot use " + preview::ShowInline(file, 1000) + " as the " + check +
                       " page: " + read.error);
        sources[check] = {file, std::move(read.body)};
    }
    config::LoadConfig();  // ends the process as the bot would

    for (const auto& check : args.checks) {
        preview::PageSource source;
        if (auto it = sources.find(check); it != sources.end()) source = std::move(it->second);
        const preview::PagePreview result = preview::PreviewCheck(
            *FindCheck(checks, check), std::move(source), config::Cfg.Pages, database::kStorePath);
        if (args.json) {
            std::cout << preview::JsonLine(result) << "\n";
        } else {
            std::cout << preview::HumanText(result);
        }
        std::cout.flush();
    }
    return std::cout ? 0 : 1;
}
