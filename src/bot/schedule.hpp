#pragma once
// The schedule: the tick source, the tick time and its text, the matching of
// time entries, and the loop that runs page checks at their times of day.

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "modules/config/config.hpp"
#include "modules/timing/clock.hpp"

namespace bot {

using timing::Clock;
using timing::Nanos;
using timing::RealClock;
using timing::WallTime;

// The current time, read once per tick.
struct TickTime {
    WallTime wall;
    Nanos monotonic;  // since process start
};

// Local broken-down time in the process's zone (TZ, else the system's zone).
std::tm LocalTime(WallTime wall);

// "2024-03-05 07:00:00.312845107 +0100 CET m=+1680.004211870": local date and
// time with up to nine fraction digits (trailing zeros removed), offset, zone
// abbreviation and the monotonic reading with exactly nine decimals.
std::string FormatTickTime(const TickTime& tick);

// Whether a time entry names the hour and minute: split at every ":", the
// first piece equals `hour` and the second `minute`; later pieces are ignored.
// An entry without ":" never matches.
bool Matches(std::string_view entry, std::string_view hour, std::string_view minute);

// A page check, registered under its page key.
using ScheduledCheck = std::function<void()>;
using PageTable = std::vector<std::pair<std::string, ScheduledCheck>>;

// Works through one tick: for each page entry in order and each of its time
// entries in order, runs the matching check and then writes the request record.
void RunTick(const std::vector<config::PageItem>& pages, const PageTable& table,
             const TickTime& tick);

// Ticks every 60 s on the grid of its creation time plus whole minutes. It
// behaves like a periodic timer feeding a one-tick slot: while the loop is
// busy, the first tick that falls due waits and is taken at once; further ones
// are dropped, and the grid goes on unchanged.
class TickSource {
  public:
    explicit TickSource(Clock& clock, Nanos period = std::chrono::seconds(60));
    // Waits for the next tick and returns the time read when it is taken.
    TickTime Next();

  private:
    Clock& clock_;
    Nanos period_;
    Nanos origin_;
    Nanos lastTaken_;
};

// The schedule loop; runs `ticks` ticks (tests), or for ever when ticks < 0.
void RunLoop(Clock& clock, const std::vector<config::PageItem>& pages, const PageTable& table,
             long ticks = -1);

}  // namespace bot
