/*
 * Turns the program's arguments into a result holding whether to run, the texts for output and
 * error, and the exit status; nothing is printed or ended here, so the caller must act on it.
 */
#include "bot/command-line.hpp"

#include "modules/text/quote.hpp"
#include "modules/version/version.hpp"

namespace bot {

namespace {

// The status 2 told here for wrong usage is set in ReadCommandLine; change both together.
constexpr const char* kHelp =
    "Watches the news pages of the Nordwald-Schule and of the town of Talbrunn at the\n"
    "times of day listed in config.yaml and announces each new item in a Matrix room.\n"
    "Run it in its working directory, which holds config.yaml and data.db; it runs\n"
    "until it is stopped, and logs to standard error. newsbot-preview shows what the\n"
    "checks would post now, without storing or sending anything.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the version of newsbot\n"
    "\n"
    "Exit status (it ends only on a failure): 1 for a failure told in the log\n"
    "(configuration, a page's status, the database), 2 for a refused Matrix login\n"
    "(the abort line and a stack dump), 2 also for wrong usage.\n";

}  // namespace

CommandLine ReadCommandLine(const std::vector<std::string>& args) {
    if (args.empty()) return {};
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h"))
        return {
            .run = false, .exitStatus = 0, .out = std::string(kUsage) + "\n" + kHelp, .err = {}};
    if (args.size() == 1 && args[0] == "--version")
        return {.run = false,
                .exitStatus = 0,
                .out = "newsbot " + std::string(version::kVersion) + "\n",
                .err = {}};
    // A lone --help or --version has returned above, so one standing first here is followed by
    // another argument and args[1] exists. The arguments "--version now" blame "now" as
    // unexpected; "-x now" blames "-x" as an unknown option.
    const std::string& first = args[0] == "--help" || args[0] == "--version" ? args[1] : args[0];
    const std::string problem = first.starts_with("-") ? "unknown option " : "unexpected argument ";
    return {.run = false,
            .exitStatus = 2,
            .out = {},
            .err = "newsbot: " + problem + text::Quote(first) + "\n" + kUsage};
}

}  // namespace bot
