#pragma once
// The bot's side of a check's steps: each is carried out at once, in the
// order the decision hands them out.

#include <chrono>
#include <functional>
#include <string_view>

#include "modules/clock/clock.hpp"
#include "modules/database/database.hpp"
#include "pages/plan.hpp"

namespace pages {

// What carrying out a run's steps touches.
struct RunContext {
    database::Handle* db = nullptr;  // set once the run has its handle
    std::string_view pageKey{};
    std::function<void()> pause = [] {};  // the pause after a handled item
    // Pauses the calling thread while the homeserver's rate limit is waited
    // out; the check's own sleep, so that tests pass no real time.
    timing::Pause sleep = timing::RealPause;
    // How the writes after a message has been sent wait out a busy store:
    // they record the send, and a failure would have the next run post it
    // again.
    database::BusyWait afterSend{};
};

// Log: one record. Insert, Update: the title statement for the page key;
// Begin, Commit, Record, Forget: the transaction and the writes of
// `announced`; a failure of any ends the process with its text. Skip: nothing. CheckWritable: ends
// the process with SQLite's text when the handle cannot write. Send: SendMessage, whose AbortError
// passes through; once it has returned, the run's handle waits out a busy store as `afterSend`
// says for every later write. Pause: the context's pause. Fatal: ends the process with the text.
void CarryOut(const Step& step, const RunContext& run);

// The run's title query as the decisions take it: prepared, then run once;
// then the page's rows of `announced`, read through the same handle (a
// failure to read them counts as a failed title query).
database::TitleLookup LookUpTitle(database::TitleQuery& query, database::Handle& db,
                                  std::string_view pageKey);

}  // namespace pages
