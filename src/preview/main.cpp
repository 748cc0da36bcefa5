// newsbot-preview: what each page check would do now, run with the bot's own
// decision code, touching neither data.db nor any room.
//
//   newsbot-preview [--json] [--page CHECK=FILE]... [CHECK...]
//   newsbot-preview --send-test [CHECK...]

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "matrix-bot/account-warnings.hpp"
#include "modules/config/config-file.hpp"
#include "modules/config/config.hpp"
#include "modules/database/database.hpp"
#include "modules/logger/log.hpp"
#include "modules/version/version.hpp"
#include "pages/check.hpp"
#include "pages/checks.hpp"
#include "preview/config-warnings.hpp"
#include "preview/entry-check.hpp"
#include "preview/human-output.hpp"
#include "preview/json-output.hpp"
#include "preview/output.hpp"
#include "preview/preview.hpp"
#include "preview/send-test.hpp"

namespace {

// Kept apart from the lines below because a usage error prints this one alone, while `--help`
// prints both. The seven leading spaces there line up with "usage: " here.
constexpr std::string_view kUsage =
    "usage: newsbot-preview [--json] [--page CHECK=FILE]... [CHECK...]\n";
constexpr std::string_view kSendTestUsage =
    "       newsbot-preview --send-test [CHECK...]\n"
    "       newsbot-preview --help | --version\n";
// The help text over `checks`, the built-in rows.
std::string Help(const std::vector<pages::PageCheck>& checks) {
    // The wording follows the number of rows, "both" for two and "all" otherwise. The text also
    // names the first row, so `checks` must not be empty.
    const std::string every = checks.size() == 2 ? "both" : "all";
    return "Shows what each page check of newsbot would do now: the messages it would post, to\n"
           "which room, and the title it would store. Run it in the bot's working directory:\n"
           "it reads config.yaml as the bot does and data.db read-only; it sends nothing and\n"
           "stores nothing; only --send-test sends. Page entries the bot would pass over are\n"
           "told on standard error.\n"
           "\n"
           "  CHECK              " +
           pages::CheckNames(checks) + "; without one, " + every + ", " +
           std::string(checks.front().key) +
           " first\n"
           "  --json             one JSON object per check and line, for scripts\n"
           "  --page CHECK=FILE  use the saved page FILE instead of fetching the check's page\n"
           "  --send-test        SENDS a test message into the room of each check named\n"
           "                     (without one, " +
           every +
           ") as the bot sends; it fetches no page\n"
           "                     and leaves data.db alone. The only option that sends.\n"
           "  --help             this text\n"
           "  --version          the version of newsbot-preview\n"
           "\n"
           "Exit status: 0 when every check was previewed (with --send-test: every test\n"
           "message went out), 1 when the bot would refuse config.yaml, a test message did\n"
           "not go out or the output cannot be written, 2 for wrong usage.\n";
}

// The row of the check named `name`, or null.
const pages::PageCheck* FindCheck(const std::vector<pages::PageCheck>& checks,
                                  std::string_view name) {
    // The result points into `checks`, so the vector must outlive it and must not change; `main`
    // holds one constant vector until it returns.
    for (const pages::PageCheck& check : checks)
        if (check.key == name) return &check;
    return nullptr;
}

// Marked as not returning because Parse and `main` go on after the call as if the problem were
// ruled out, for instance by using the value they just tested.
[[noreturn]] void UsageError(const std::string& problem) {
    std::cerr << "newsbot-preview: " << problem << "\n" << kUsage;
    std::exit(2);
}

// Writes `text` to standard output; when that fails, says so and ends with 1.
void Out(std::string_view text) {
    if (auto written = preview::WriteOut(text); !written) {
        std::cerr << preview::OutputFailureLine(written.error());
        std::exit(1);
    }
}

// `checks` keeps the order of the command line, which is also the order of the report.
struct Arguments {
    bool json = false;
    bool sendTest = false;
    std::vector<std::string> checks;
    std::map<std::string, std::string> files;  // check -> saved page
};

// Arguments are taken from left to right and some end the process at once: `--help` after an
// unknown option is never reached, and the exit status is 2. On return `checks` names only known
// checks, each once.
Arguments Parse(int argc, char** argv, const std::vector<pages::PageCheck>& checks) {
    // Returns the row's pointer, used below as a yes or no.
    const auto isCheck = [&checks](std::string_view name) { return FindCheck(checks, name); };
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            Out(std::string(kUsage) + std::string(kSendTestUsage) + "\n" + Help(checks));
            std::exit(0);
        } else if (arg == "--version") {
            Out("newsbot-preview " + std::string(version::kVersion) + "\n");
            std::exit(0);
        } else if (arg == "--send-test") {
            args.sendTest = true;
        } else if (arg == "--json") {
            args.json = true;
        } else if (arg == "--page" || arg.starts_with("--page=")) {
            std::string value;
            if (arg == "--page") {
                // The next argument is taken as the value whatever it looks like: `--page --json`
                // fails for want of a `=` and does not switch JSON on.
                if (i + 1 >= argc) UsageError("--page needs CHECK=FILE");
                value = argv[++i];
            } else {
                // Seven is the length of `--page=`.
                value = std::string(arg.substr(7));
            }
            // The first `=` divides the value, so a file name may contain more of them:
            // `CHECK=a=b.html` names the file `a=b.html`.
            const auto eq = value.find('=');
            const std::string check = value.substr(0, eq);
            // Without a `=`, `check` is the whole value and `eq` is no position, so this test must
            // come before `eq + 1` is used to cut out the file name. The last condition refuses an
            // empty file name.
            if (eq == std::string::npos || !isCheck(check) || eq + 1 == value.size())
                UsageError("--page needs CHECK=FILE with CHECK " + pages::CheckNames(checks));
            // `emplace` leaves an existing entry alone and reports false, which is how a repeated
            // check is noticed.
            if (!args.files.emplace(check, value.substr(eq + 1)).second)
                UsageError("--page given twice for " + check);
        } else if (isCheck(arg)) {
            // A repeat is refused, not ignored; the loop in `main` that moves each saved page out
            // of `sources` depends on names being unique.
            for (const auto& c : args.checks)
                if (c == arg) UsageError("check named twice: " + c);
            args.checks.emplace_back(arg);
        } else if (arg.starts_with("-")) {
            // The argument is escaped and cut at 200 bytes before it goes to the terminal.
            UsageError("unknown option " + preview::ShowInline(arg, 200));
        } else {
            UsageError("unknown check " + preview::ShowInline(arg, 200) + " (" +
                       pages::CheckNames(checks) + ")");
        }
    }
    // Tested after the loop so that the order of the options makes no difference.
    if (args.sendTest && (args.json || !args.files.empty()))
        UsageError("--send-test takes no --json and no --page");
    // Filled in only now, since an empty list during the loop just means that no check has been
    // named yet.
    if (args.checks.empty())
        for (const pages::PageCheck& check : checks) args.checks.emplace_back(check.key);
    return args;
}

}  // namespace

int main(int argc, char** argv) {
    // A reader that went away is a failed write, told as such, not a silent end.
    std::signal(SIGPIPE, SIG_IGN);
    const std::vector<pages::PageCheck> checks = pages::BuiltInChecks();
    const Arguments args = Parse(argc, argv, checks);
    // Has to stay ahead of the first file read below. `--help` and `--version` end inside Parse
    // and report a failed write through Out.
    if (!preview::StandardOutputOpen()) {
        std::cerr << preview::OutputFailureLine("standard output is closed");
        return 1;
    }
    // Saved pages are read first: a file that cannot be used is wrong usage.
    std::map<std::string, preview::PageSource> sources;
    for (const auto& [check, file] : args.files) {
        tl::expected<std::string, std::string> read = preview::ReadPageFile(file);
        if (!read)
            UsageError("cannot use " + preview::ShowInline(file, 1000) + " as the " + check +
                       " page: " + read.error());
        sources[check] = {file, std::move(*read)};
    }
    // The file as the bot will read it: on a failure, the bot's record comes
    // first (written by LoadConfig, which then ends the process), followed by
    // what to do about it.
    const tl::expected<std::string, std::string> bytes =
        config::ReadConfigFile(config::kConfigPath);
    // Starts out as an error so that a file that could not be read and one that could not be
    // decoded both enter the branch below.
    tl::expected<config::DecodedConfig, std::string> decoded = tl::make_unexpected(std::string());
    if (bytes) decoded = config::DecodeConfig(*bytes);
    if (!decoded) {
        // Set only when reading failed; its absence tells ConfigFailureHints that the decoding
        // error is the one to explain.
        const std::optional<std::string> readError =
            bytes ? std::nullopt : std::optional<std::string>(bytes.error());
        const std::vector<std::string> hints =
            preview::ConfigFailureHints(readError, bytes.value_or(""), decoded.error());
        // The hints are captured by copy because the sink is called from LoadConfig, after this
        // block and its `hints` have gone.
        logger::SetSink([hints](std::string_view record) {
            std::cerr << record;
            for (const std::string& hint : hints) std::cerr << "newsbot-preview: " << hint << "\n";
        });
    }
    std::vector<config::PageEntryKeys> entryKeys;
    config::LoadConfig(entryKeys);  // ends the process as the bot would
    // Takes the sink with the hints off again, so that later records are not followed by advice
    // about config.yaml.
    logger::SetSink({});
    // `*decoded` is valid here only because LoadConfig does not return when the configuration is
    // refused.
    for (const std::string& line :
         preview::ConfigWarnings(*decoded, matrixbot::FileMode(config::kConfigPath)))
        std::cerr << "newsbot-preview: " << line << "\n";
    for (const std::string& line : preview::EntryProblems(config::Cfg.Pages, entryKeys, checks))
        std::cerr << "newsbot-preview: " << line << "\n";

    if (args.sendTest) {
        std::vector<const pages::PageCheck*> named;
        // FindCheck cannot give null here: Parse accepted only names it had found, or copied the
        // keys from `checks` itself.
        for (const auto& check : args.checks) named.push_back(FindCheck(checks, check));
        bool allSent = true;
        for (const preview::TestSend& sent :
             preview::SendTests(named, config::Cfg.Pages, config::Cfg.Bot)) {
            // One failure keeps `allSent` false for good, while the lines of the remaining tests
            // are still printed.
            allSent = allSent && sent.sent;
            Out(sent.line);
        }
        return allSent ? 0 : 1;
    }

    for (const auto& check : args.checks) {
        preview::PageSource source;
        // The page is moved out, not copied, since it can be as large as 32 MiB. Without an entry
        // `source.file` stays unset, which makes PreviewCheck fetch the page.
        if (auto it = sources.find(check); it != sources.end()) source = std::move(it->second);
        const preview::PagePreview result = preview::PreviewCheck(
            *FindCheck(checks, check), std::move(source), config::Cfg.Pages, database::kStorePath);
        // Each check is written before the next one starts, so finished reports are out while a
        // later page is still being fetched. JsonLine gives no line end, so one is added;
        // HumanText brings its own.
        Out(args.json ? preview::JsonLine(result) + "\n" : preview::HumanText(result));
    }
    // A check that got no response or would stop the bot still counts as previewed, so the status
    // is 0.
    return 0;
}
