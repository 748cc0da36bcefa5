#pragma once
// The bot's command line: it takes no arguments but --help and --version,
// which answer and end the process before anything else is looked at.

#include <optional>
#include <string>
#include <vector>

namespace bot {

inline constexpr const char* kUsage = "usage: newsbot [--help | --version]\n";

// What the command line asks for: to run the bot, or to end at once with
// `exitStatus` after writing `out` to standard output and `err` to standard
// error. `--help` is the usage and what the bot does (exit 0), `--version`
// "newsbot <version>" (exit 0); any other argument is wrong usage (exit 2).
struct CommandLine {
    bool run = true;
    int exitStatus = 0;
    std::string out;
    std::string err;
};

// `args` are the arguments after the program's name.
CommandLine ReadCommandLine(const std::vector<std::string>& args);

}  // namespace bot
