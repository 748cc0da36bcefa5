#pragma once
// What a page check decides, apart from carrying it out: the ordered steps of
// a run. The decisions (school-decision, talbrunn-decision) are pure: they read
// the fetched response, the parsed page and the stored title, and hand each
// step to a sink in the order the run takes them. The bot's sink carries a
// step out at once (run-plan); the preview's sink collects and shows them.
// Steps are handed out one at a time, so a run never holds the texts of all
// its messages at once.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "matrix-bot/message.hpp"
#include "modules/database/database.hpp"
#include "modules/html/html.hpp"
#include "modules/http/http.hpp"

namespace pages {

// One message of a run, as the check passes it to SendMessage.
using Message = matrixbot::Message;

struct Step {
    enum class Kind {
        Log,            // write `text` as one log record
        Insert,         // the title insert with `text`; a failure ends the process
        Update,         // the title update to `text`; a failure ends the process
        CheckWritable,  // end the process when the store cannot be written
        Send,           // post `message`; a failed login ends the process (exit 2)
        Pause,          // the pause after a handled item
        Fatal,          // end the process with the log line `text`, exit status 1
        // The writes of the table `announced`; like the title statements, a
        // failure of any of them ends the process.
        Begin,   // begin a transaction: the writes up to Commit land together or not at all
        Commit,  // commit it
        Record,  // record `text` (and `link`) as announced (or about to be) for the page
        Forget,  // delete the page's records
        Skip,    // `message` is not posted: an earlier run announced it already
    };
    Kind kind = Kind::Log;
    std::string text{};
    Message message{};  // with Send and Skip
    // With Record: the item's link as found on the page (the town); none
    // for a record that stands for its title alone (the school).
    std::optional<std::string> link{};
    // With Send: the announcement of a title an earlier run stored but did
    // not finish announcing.
    bool resumes = false;
};

using StepSink = std::function<void(const Step&)>;

Step LogStep(std::string text);
Step FatalStep(std::string text);

// The steps a response leads to before the page is parsed, sent to `sink`:
// no response logs `noResponseLine` and ends the run; a status other than 200
// ends the process with "status code"; `okLine`, when given, is logged next;
// a body that broke off ends the process with the error's text. Returns
// whether the run goes on.
bool ResponseSteps(const http::Response& response, std::string_view noResponseLine,
                   std::optional<std::string_view> okLine, const StepSink& sink);

// Parses the body within `limits`. When parsing takes longer, the run
// ends: the line "page too complex to parse within <limit>: <pageName>" goes
// to `sink` and nullopt comes back; when it takes more memory, the line
// "page too large to parse within <limit>: <pageName>" does. When parsing
// fails, the step ending the process with the error's text goes to `sink`
// and nullopt comes back.
std::optional<html::Document> ParsePage(std::string_view body, std::string_view pageName,
                                        const html::ParseLimits& limits, const StepSink& sink);

// The line of a parse that ran out of time, e.g.
// "page too complex to parse within 30 s: talbrunn news page".
std::string TooComplexLine(std::string_view pageName, std::chrono::nanoseconds timeLimit);

// Whether `title` is among the titles a run found recorded in `announced`.
bool Recorded(const std::vector<database::AnnouncedItem>& announced, std::string_view title);

// The line of a parse that ran out of memory, e.g.
// "page too large to parse within 256 MiB: talbrunn news page"; it begins
// with kTooLargeLineStart.
inline constexpr std::string_view kTooLargeLineStart = "page too large to parse within ";
std::string TooLargeLine(std::string_view pageName, std::size_t memoryLimitBytes);

// A sink that keeps the steps, for the preview and tests.
struct Plan {
    std::vector<Step> steps;
    StepSink Sink() {
        return [this](const Step& step) { steps.push_back(step); };
    }
};

}  // namespace pages
