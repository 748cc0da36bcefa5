// The schedule: matching time entries, the tick time's text, and the loop's
// ticks (the first, repeats, long checks, drift, daylight saving changes).
#include "bot/schedule.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "modules/logger/log.hpp"
#include "support/fake-clock.hpp"
#include "support/log-capture.hpp"

namespace {

using namespace std::chrono;
using bot::Nanos;

// Sets TZ for one test and restores it afterwards.
class ScopedTz {
  public:
    explicit ScopedTz(const char* tz) {
        // The value is copied because the setenv below may invalidate the pointer getenv returned.
        // hadOld_ keeps a TZ that was set but empty apart from one that was not set.
        if (const char* old = std::getenv("TZ")) old_ = old, hadOld_ = true;
        setenv("TZ", tz, 1);
        // Makes the C library take up the new TZ now; localtime_r, for one, need not look at the
        // variable again by itself.
        tzset();
    }
    ~ScopedTz() {
        // A TZ that was not set is removed again: setting it to an empty text would select UTC
        // instead of the system's zone.
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

  private:
    std::string old_;
    bool hadOld_ = false;
};

using testing_support::FakeClock;

// Wall time for a UTC date and time.
bot::WallTime Utc(int y, unsigned mo, unsigned d, int h, int mi, int s, long ns = 0) {
    // The cast is needed where system_clock ticks more coarsely than nanoseconds, as such a
    // conversion loses digits and is not implicit.
    return sys_days(year(y) / month(mo) / day(d)) + hours(h) + minutes(mi) + seconds(s) +
           duration_cast<system_clock::duration>(nanoseconds(ns));
}

// Collects the records the logger writes, without their prefix.
struct Records {
    std::vector<std::string> lines;
    // Declared after `lines`, whose address it takes, so it is also destroyed first and never
    // points to a dead vector.
    testing_support::LogCapture capture{&lines};
};

// Hour and minute must match as exact text, with no trimming and no added zero. What follows a
// second colon is ignored, so "07:30:45" matches, while in "07:30 " the blank belongs to the
// minute and spoils it.
TEST(ScheduleMatch, EntriesAgainstHourAndMinute) {
    const struct {
        const char* entry;
        bool want;
    } cases[] = {
        {"07:30", true},   {"07:30:45", true}, {"07:30:", true}, {"7:30", false},  {"07:3", false},
        {" 07:30", false}, {"07:30 ", false},  {"", false},      {"07", false},    {"0730", false},
        {":07:30", false}, {"07::30", false},  {"07:31", false}, {"08:30", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bot::Matches(c.entry, "07", "30"), c.want) << '"' << c.entry << '"';
}

// The wall time's fraction loses its trailing zeros, and its point when nothing is left (500000000
// ns gives .5), while the monotonic part keeps nine digits: 7 ns gives m=+0.000000007.
TEST(ScheduleTickTime, GoStyleTimeText) {
    ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");
    const struct {
        bot::WallTime wall;
        Nanos mono;
        const char* want;
    } cases[] = {
        {Utc(2024, 3, 5, 6, 0, 0, 312845107), Nanos(1680004211870),
         "2024-03-05 07:00:00.312845107 +0100 CET m=+1680.004211870"},
        {Utc(2024, 7, 1, 5, 4, 3, 500000000), Nanos(60000000000),
         "2024-07-01 07:04:03.5 +0200 CEST m=+60.000000000"},
        {Utc(2024, 7, 1, 5, 4, 3), Nanos(7), "2024-07-01 07:04:03 +0200 CEST m=+0.000000007"},
    };
    for (const auto& c : cases) EXPECT_EQ(bot::FormatTickTime({c.wall, c.mono}), c.want);

    // An offset with seconds: midnight UTC becomes 07:12:05, but the printed offset stops at the
    // minutes, +0712. The ScopedTz objects nest: each saves the zone set before it, and their
    // destruction in reverse order brings back the first.
    ScopedTz odd("TST-07:12:05");
    EXPECT_EQ(bot::FormatTickTime({Utc(2024, 1, 1, 0, 0, 0), Nanos(0)}),
              "2024-01-01 07:12:05 +0712 TST m=+0.000000000");
    // POSIX writes zones west of Greenwich with a positive number, so EST5 is five hours behind
    // UTC and prints as -0500.
    ScopedTz west("EST5");
    EXPECT_EQ(bot::FormatTickTime({Utc(2024, 1, 1, 12, 0, 0, 10), Nanos(0)}),
              "2024-01-01 07:00:00.00000001 -0500 EST m=+0.000000000");
}

TEST(ScheduleLoop, FirstTickComesSixtySecondsAfterStart) {
    ScopedTz tz("UTC0");
    std::vector<config::PageItem> pages = {{"school", {"07:00", "07:01"}, "!r"}};
    // A start at 07:00:10 ticks first at 07:01:10 and runs the 07:01 entry; one at 06:59:10 ticks
    // at 07:00:10 and runs 07:00. A tick at the start itself would run the wrong entry or none.
    for (auto [startSecond, want] : {std::pair{10, "07:01"}, std::pair{-50, "07:00"}}) {
        // Monotonic zero is 07:00:00; the bot starts at 07:00:10 or 06:59:10.
        FakeClock clock(Utc(2024, 3, 5, 7, 0, 0), seconds(startSecond));
        std::vector<std::string> ran;
        bot::PageTable table = {{"school", [&] {
                                     auto tm = bot::LocalTime(clock.WallNow());
                                     ran.push_back(std::to_string(tm.tm_min));
                                 }}};
        Records records;
        bot::RunLoop(clock, pages, table, 1);
        ASSERT_EQ(ran.size(), 1u);
        EXPECT_EQ(records.lines.size(), 1u);
        // Twenty characters are "request school " (15) and the entry (5); the tick time after them
        // is left out.
        EXPECT_EQ(records.lines[0].substr(0, 20), std::string("request school ") + want)
            << records.lines[0];
    }
}

// Pages run in the order of the config and entries in their order within a page. A page name must
// equal a table key exactly, and a repeated entry or page is not merged with the first.
TEST(ScheduleLoop, DuplicatesRunTwiceEachWithItsRecord) {
    ScopedTz tz("UTC0");
    FakeClock clock(Utc(2024, 3, 5, 7, 29, 0), Nanos(0));
    std::vector<config::PageItem> pages = {
        {"school", {"07:30", "07:30:45", "07:30"}, ""},
        {"School", {"07:30"}, ""},   // case matters: never runs
        {"school ", {"07:30"}, ""},  // trailing blank: never runs
        {"weather", {"07:30"}, ""},  // no check registered
        {"talbrunn", {"07:30", "7:30", ""}, ""},
        {"school", {"07:30"}, ""},
    };
    std::vector<std::string> order;
    Records records;
    bot::PageTable table = {
        {"school",
         [&] {
             order.push_back("school");
             // During the nth run there must be n - 1 records: those of the finished checks, not
             // yet its own.
             EXPECT_EQ(records.lines.size(), order.size() - 1) << "record follows the check";
             // Moves the clock between checks, so that a record which read the time afresh would
             // show 07:30:03 or later and fail the comparison below.
             clock.Advance(seconds(3));
         }},
        {"talbrunn", [&] { order.push_back("talbrunn"); }},
    };
    bot::RunLoop(clock, pages, table, 1);
    EXPECT_EQ(order,
              (std::vector<std::string>{"school", "school", "school", "talbrunn", "school"}));
    const std::string tick = "2024-03-05 07:30:00 +0000 UTC m=+60.000000000";
    EXPECT_EQ(records.lines, (std::vector<std::string>{
                                 "request school 07:30 " + tick + "\n",
                                 "request school 07:30:45 " + tick + "\n",
                                 "request school 07:30 " + tick + "\n",
                                 "request talbrunn 07:30 " + tick + "\n",
                                 "request school 07:30 " + tick + "\n",
                             }))
        << "every record shows the tick time read before the first check";
}

// The first check runs from 07:29:30 to 07:31:10, past the tick due at 07:30:30. That tick is
// handled late, at 07:31:10, and matched against the clock of that moment: the 07:30 entry never
// runs and 07:31 runs twice, the second time on the grid at 07:31:30.
TEST(ScheduleLoop, LongCheckLeavesOneTickWaitingAndDropsTheRest) {
    ScopedTz tz("UTC0");
    // Grid at 30 s past the minute: ticks due at 07:29:30, 07:30:30, 07:31:30, ...
    FakeClock clock(Utc(2024, 3, 5, 7, 28, 30), Nanos(0));
    std::vector<config::PageItem> pages = {{"school", {"07:29", "07:30", "07:31", "07:32"}, ""}};
    std::vector<std::string> seen;
    bool slow = true;
    bot::PageTable table = {{"school", [&] {
                                 auto tm = bot::LocalTime(clock.WallNow());
                                 char buf[16];
                                 std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
                                 seen.push_back(buf);
                                 if (slow) clock.Advance(seconds(100));  // to 07:31:10
                                 slow = false;
                             }}};
    Records records;
    bot::RunLoop(clock, pages, table, 4);
    EXPECT_EQ(seen, (std::vector<std::string>{"07:29:30", "07:31:10", "07:31:30", "07:32:30"}));
}

// Ticks stay 60 s apart counted from the start at 5 s: 65, 125, 185. Were the wait counted from
// the end of each 20 s check, the second would come at 145.
TEST(ScheduleLoop, TicksDoNotDriftWhenChecksTakeTime) {
    ScopedTz tz("UTC0");
    FakeClock clock(Utc(2024, 3, 5, 7, 0, 0), seconds(5));
    std::vector<config::PageItem> pages = {{"school", {"07:01", "07:02", "07:03"}, ""}};
    std::vector<Nanos> at;
    bot::PageTable table = {{"school", [&] {
                                 at.push_back(clock.MonotonicNow());
                                 clock.Advance(seconds(20));
                             }}};
    Records records;
    bot::RunLoop(clock, pages, table, 3);
    EXPECT_EQ(at, (std::vector<Nanos>{seconds(65), seconds(125), seconds(185)}));
}

TEST(ScheduleLoop, NoPagesTicksQuietly) {
    FakeClock clock(Utc(2024, 3, 5, 7, 0, 0), Nanos(0));
    Records records;
    // A registered check without a page entry must not run, hence the FAIL. The loop still waits
    // once per tick, 50 times in all.
    bot::RunLoop(clock, {}, {{"school", [] { FAIL(); }}}, 50);
    EXPECT_TRUE(records.lines.empty());
    EXPECT_EQ(clock.waits, 50);
}

TEST(ScheduleLoop, LocalWallClockAcrossDaylightSavingChanges) {
    ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");
    std::vector<config::PageItem> pages = {{"school", {"02:30"}, ""}};
    const struct {
        bot::WallTime start;
        int want;
    } cases[] = {
        // 27 Oct 2024: 02:00-03:00 happens twice (CEST, then CET).
        {Utc(2024, 10, 26, 23, 0, 0), 2},
        // 31 Mar 2024: 02:00-03:00 is skipped.
        {Utc(2024, 3, 30, 23, 0, 0), 0},
    };
    for (const auto& c : cases) {
        FakeClock clock(c.start, Nanos(0));
        int runs = 0;
        Records records;
        // 240 ticks cover four hours. In October they start at 01:00 CEST and meet 02:30 at 00:30
        // UTC and again at 01:30 UTC. In March they start at 00:00 CET, and the clock jumps from
        // 02:00 to 03:00 at 01:00 UTC, so 02:30 does not come up.
        bot::RunLoop(clock, pages, {{"school", [&] { ++runs; }}}, 4 * 60);
        EXPECT_EQ(runs, c.want);
    }
}

}  // namespace
