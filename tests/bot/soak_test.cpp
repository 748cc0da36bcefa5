// A long run of the schedule loop: 10,000 simulated ticks, each running the
// school check and every fifth the town check against fake sites and a fake
// homeserver, with new items now and then. The heap must not grow once the
// run has warmed up; leaks are caught by LeakSanitizer in the sanitizer build.

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <mutex>

#include "bot/bot-side.hpp"
#include "bot/schedule.hpp"
#include "modules/config/config.hpp"
#include "modules/database/database.hpp"
#include "modules/http/http.hpp"
#include "modules/logger/log.hpp"
#include "pages/school-decision.hpp"
#include "pages/talbrunn-decision.hpp"
#include "support/fake-homeserver.hpp"
#include "support/https-server.hpp"
#include "support/news-pages.hpp"
#include "support/temp-dir.hpp"
#include "support/test-pki.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NEWSBOT_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define NEWSBOT_ASAN 1
#endif
#ifdef NEWSBOT_ASAN
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using namespace std::chrono;

std::size_t HeapInUse() {
#ifdef NEWSBOT_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

class SoakClock : public bot::Clock {
  public:
    bot::Nanos MonotonicNow() override { return now_; }
    bot::WallTime WallNow() override {
        return system_clock::time_point(duration_cast<system_clock::duration>(now_));
    }
    void WaitUntil(bot::Nanos deadline) override { now_ = deadline; }
    void Pause(bot::Nanos d) override { now_ += d; }

  private:
    bot::Nanos now_{0};
};

TEST(Soak, TenThousandTicksWithoutHeapGrowth) {
    http::SetCaFile(testing_support::SharedCa().CaFile());
    testing_support::TempDir dir;
    const std::string store = (dir.Path() / "data.db").string();
    database::InitDatabase(store);

    std::atomic<int> edition{0};
    auto page = [&](const testing_support::RecordedRequest& r) {
        int e = edition.load() / 25;  // a new newest item every 25 ticks
        std::string n = std::to_string(e);
        if (r.path == "/aktuelles") {
            return testing_support::Reply{.body = testing_support::TownPage(
                                              {{"Neu " + n, "/a/" + n, "1.1.", "Text " + n},
                                               {"Neu " + std::to_string(e - 1), "-", "-", ""}})};
        }
        return testing_support::Reply{
            .body = testing_support::SchoolPage(
                {testing_support::SchoolEntry("Titel " + n, "Kurz " + n, "/n/" + n)})};
    };
    testing_support::HttpsServer site(page);
    testing_support::FakeHomeserver homeserver;

    // Every minute of the day, so that every tick runs the checks.
    std::vector<std::string> everyMinute;
    for (int h = 0; h < 24; ++h)
        for (int m = 0; m < 60; ++m) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%02d:%02d", h, m);
            everyMinute.push_back(buf);
        }
    const bot::BotRun run{
        .pages = {{"school", everyMinute, "!s:x"}, {"talbrunn", everyMinute, "!t:x"}},
        .account = {homeserver.Url(), "bot", "pw"},
        .storePath = store,
        .sleep = [](std::chrono::nanoseconds) {},
    };

    pages::PageCheck school = pages::SchoolCheck();
    school.address = site.Url("/");
    pages::PageCheck town = pages::TalbrunnCheck();
    town.address = town.linkBase = site.Url("/aktuelles");
    int tick = 0;
    const bot::PageTable table = {
        {"school", [&] { bot::RunOnBot(school, run); }},
        {"talbrunn",
         [&] {
             if (tick % 5 == 0) bot::RunOnBot(town, run);
         }},
    };

    std::size_t lines = 0;
    logger::SetSink([&](std::string_view) { ++lines; });
    SoakClock clock;
    bot::TickSource source(clock);
    constexpr int kTicks = 10'000, kWarmUp = 1'000;
    std::size_t heapAfterWarmUp = 0;
    std::size_t homeserverRequests = 0;
    for (tick = 0; tick < kTicks; ++tick) {
        edition = tick;
        bot::RunTick(run.pages, table, source.Next());
        // The fake servers' records would grow the heap themselves.
        homeserverRequests += homeserver.Requests().size();
        homeserver.ClearRequests();
        site.ClearRequests();
        if (tick == kWarmUp) heapAfterWarmUp = HeapInUse();
    }
    const std::size_t heapAtEnd = HeapInUse();
    logger::SetSink({});

    // Two request records per tick, plus the checks' own lines.
    EXPECT_GT(lines, 2u * kTicks);
    EXPECT_GT(homeserverRequests, 2u * (kTicks / 25));
    // Allow for allocator noise, not for anything per tick.
    EXPECT_LT(heapAtEnd, heapAfterWarmUp + 256 * 1024)
        << "heap after warm-up " << heapAfterWarmUp << ", at the end " << heapAtEnd;
}

}  // namespace
