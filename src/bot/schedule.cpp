// The schedule: local tick times and their text, matching time entries, and
// the minute loop that runs the page checks due at each tick.
#include "bot/schedule.hpp"

#include <time.h>

#include <cerrno>
#include <cstdio>

#include "modules/logger/log.hpp"

namespace bot {
namespace {

std::string TwoDigits(int v) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

}  // namespace

std::tm LocalTime(WallTime wall) {
    std::time_t t =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(wall));
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

std::string FormatTickTime(const TickTime& tick) {
    using namespace std::chrono;
    auto secs = floor<seconds>(tick.wall);
    auto fraction = duration_cast<nanoseconds>(tick.wall - secs).count();
    std::tm tm = LocalTime(tick.wall);

    char buf[96];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    std::string out = buf;
    if (fraction != 0) {
        std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(fraction));
        std::string digits = buf;
        while (digits.back() == '0') digits.pop_back();
        out += digits;
    }
    long offset = tm.tm_gmtoff;
    char sign = offset < 0 ? '-' : '+';
    if (offset < 0) offset = -offset;
    std::snprintf(buf, sizeof buf, " %c%02ld%02ld %s", sign, offset / 3600, offset / 60 % 60,
                  tm.tm_zone ? tm.tm_zone : "");
    out += buf;

    long long mono = tick.monotonic.count();
    std::snprintf(buf, sizeof buf, " m=%c%lld.%09lld", mono < 0 ? '-' : '+',
                  (mono < 0 ? -mono : mono) / 1'000'000'000,
                  (mono < 0 ? -mono : mono) % 1'000'000'000);
    out += buf;
    return out;
}

bool Matches(std::string_view entry, std::string_view hour, std::string_view minute) {
    auto colon = entry.find(':');
    if (colon == std::string_view::npos) return false;
    std::string_view first = entry.substr(0, colon);
    std::string_view rest = entry.substr(colon + 1);
    std::string_view second = rest.substr(0, rest.find(':'));
    return first == hour && second == minute;
}

void RunTick(const std::vector<config::PageItem>& pages, const PageTable& table,
             const TickTime& tick) {
    std::tm tm = LocalTime(tick.wall);
    const std::string hour = TwoDigits(tm.tm_hour);
    const std::string minute = TwoDigits(tm.tm_min);
    for (const auto& page : pages) {
        for (const auto& entry : page.UpdateTime) {
            for (const auto& [key, check] : table) {
                if (key != page.Page) continue;
                if (Matches(entry, hour, minute)) {
                    check();
                    logger::Println("request", page.Page, entry, FormatTickTime(tick));
                }
                break;
            }
        }
    }
}

TickSource::TickSource(Clock& clock, Nanos period)
    : clock_(clock), period_(period), origin_(clock.MonotonicNow()), lastTaken_(origin_) {}

TickTime TickSource::Next() {
    // The next tick to reach the empty slot is the first grid point after the
    // moment the previous tick was taken; ticks due while the slot was full
    // were dropped.
    Nanos elapsed = lastTaken_ - origin_;
    Nanos due = origin_ + (elapsed / period_ + 1) * period_;
    if (clock_.MonotonicNow() < due) clock_.WaitUntil(due);
    TickTime tick{clock_.WallNow(), clock_.MonotonicNow()};
    lastTaken_ = tick.monotonic;
    return tick;
}

void RunLoop(Clock& clock, const std::vector<config::PageItem>& pages, const PageTable& table,
             long ticks) {
    TickSource source(clock);
    for (long i = 0; ticks < 0 || i < ticks; ++i) RunTick(pages, table, source.Next());
}

}  // namespace bot
