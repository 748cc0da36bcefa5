// newsbot: watches two news pages and announces their new items in Matrix rooms.
// The one place (with the preview's main) that reads config::Cfg: each layer
// below is handed its part.

#include <algorithm>
#include <functional>
#include <iostream>

#include "bot/bot-side.hpp"
#include "bot/command-line.hpp"
#include "bot/schedule.hpp"
#include "matrix-bot/abort.hpp"
#include "matrix-bot/account-warnings.hpp"
#include "modules/config/config.hpp"
#include "modules/database/database.hpp"
#include "modules/database/dir-lock.hpp"
#include "modules/logger/log.hpp"
#include "modules/timing/clock.hpp"
#include "pages/check.hpp"
#include "pages/checks.hpp"
#include "pages/site.hpp"

// One scheduled run of a check, and the release of what it left behind.
// Of external linkage, so that its frame has a name in the stack dump of an
// abort.
void RunScheduledCheck(const pages::PageCheck& check, const bot::BotRun& run) {
    bot::RunOnBot(check, run);
    pages::ReleaseAfterCheck();
}

int main(int argc, char** argv) {
    // --help and --version answer before anything is read or locked.
    const bot::CommandLine commandLine =
        bot::ReadCommandLine({argv + std::min(argc, 1), argv + argc});
    if (!commandLine.run) {
        std::cout << commandLine.out << std::flush;
        std::cerr << commandLine.err;
        return std::cout ? commandLine.exitStatus : 1;
    }
    config::LoadConfig();
    // One bot per working directory, held for the process's life: taken
    // before the store is touched, so that a second bot neither creates nor
    // changes data.db, and after the configuration, whose failures keep
    // their own lines.
    const auto lock = database::LockDirectoryOf(database::kStorePath);
    if (!lock) logger::Fatal(lock.error());
    // What puts the password at risk, told once; the bot goes on as before.
    for (const std::string& warning :
         matrixbot::AccountWarnings(config::Cfg.Bot, matrixbot::FileMode(config::kConfigPath)))
        logger::Write(std::string(matrixbot::kWarningPrefix) + warning);
    database::InitDatabase(database::kStorePath);

    const bot::BotRun run{.pages = config::Cfg.Pages,
                          .account = config::Cfg.Bot,
                          .storePath = database::kStorePath,
                          .sleep = timing::RealPause};
    // The page checks the loop can run, tried in this order.
    const std::vector<pages::PageCheck> checks = pages::BuiltInChecks();
    bot::PageTable table;
    for (const pages::PageCheck& check : checks) {
        table.emplace_back(std::string(check.key),
                           std::bind(&RunScheduledCheck, std::cref(check), std::cref(run)));
    }

    try {
        bot::RunLoop(bot::RealClock(), run.pages, table);
    } catch (const matrixbot::AbortError& error) {
        // The page check that failed to log in has released its resources
        // while the error unwound through it.
        matrixbot::AbortProcess(error);
    }
}
