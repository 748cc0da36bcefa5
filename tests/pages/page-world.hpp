#pragma once
// A hermetic world for one page-check run: a temporary directory with the
// store, a fake news site and a fake homeserver over HTTPS on loopback, the
// page entries and the bot account pointing at them, and the log captured.
// Nothing process-wide changes but the log's sink: neither the working
// directory nor config::Cfg.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bot/bot-side.hpp"
#include "matrix-bot/abort.hpp"
#include "message/content.hpp"
#include "modules/config/config.hpp"
#include "modules/database/database.hpp"
#include "modules/http/http.hpp"
#include "modules/logger/log.hpp"
#include "pages/check.hpp"
#include "preview/preview.hpp"
#include "support/fake-homeserver.hpp"
#include "support/https-server.hpp"
#include "support/immutable.hpp"
#include "support/log-capture.hpp"
#include "support/temp-dir.hpp"
#include "support/test-pki.hpp"

namespace page_world {

using testing_support::Reply;

constexpr const char* kSchoolRoom = "!school:example.org";
constexpr const char* kTownRoom = "!town:example.org";

// One message as the homeserver received it.
struct Sent {
    std::string room;  // decoded path segment
    std::string json;  // the event content as sent
};

class PageWorld : public testing::Test {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        http::SetCaFile(testing_support::SharedCa().CaFile());
        // A death-test child runs the test again from the start; it works in
        // its parent's directory, so the parent can look at what it stored.
        if (const char* inherited = std::getenv(kWorkDirVariable)) {
            work = inherited;
        } else {
            ownDir.emplace();
            work = ownDir->Path();
            setenv(kWorkDirVariable, work.c_str(), 1);
        }
        database::InitDatabase(StorePath());
        capture_.emplace(&log);
    }
    void TearDown() override {
        capture_.reset();
        if (ownDir) unsetenv(kWorkDirVariable);
    }

    // The store of the world's runs.
    std::string StorePath() const { return (work / "data.db").string(); }

    // The bot's run of `check` in this world; `sleep` takes the pauses.
    void RunOnBot(
        const pages::PageCheck& check,
        timing::Pause sleep = [](std::chrono::nanoseconds) {}) const {
        bot::RunOnBot(check, {pages, account, StorePath(), std::move(sleep)});
    }

    // The preview's run of `check` in this world.
    preview::PagePreview Preview(const pages::PageCheck& check,
                                 preview::PageSource source = {}) const {
        return preview::PreviewCheck(check, std::move(source), pages, StorePath());
    }

    // Writes a file into the working directory.
    void WriteFile(std::string_view name, std::string_view content) const {
        std::ofstream(work / name, std::ios::binary) << content;
    }

    // Starts over with an empty state table and an empty log, for tables of runs.
    void FreshState() {
        std::filesystem::remove(work / "data.db");
        database::InitDatabase(StorePath());
        log.clear();
    }

    // Serves this page (and status) to the next fetches.
    void Serve(std::string html, int status = 200) {
        std::lock_guard lock(mutex_);
        page_ = std::move(html);
        status_ = status;
    }

    std::string SiteUrl(std::string_view path = "") const { return site.Url(path); }

    // Stores a title by hand, as an earlier run would have.
    void Store(std::string_view key, std::string_view title) {
        database::Handle db(StorePath());
        auto err = database::InsertTitle(db, key, title);
        ASSERT_TRUE(err) << err.error();
    }

    // The stored title, or nullopt when there is no row.
    std::optional<std::string> Stored(std::string_view key) {
        database::Handle db(StorePath());
        auto query = database::TitleQuery::Prepare(db);
        EXPECT_TRUE(query) << query.error();
        if (!query) return std::nullopt;
        auto got = query->Run(key);
        EXPECT_TRUE(got) << got.error();
        return got.value_or(std::nullopt);
    }

    // The messages sent so far, in order.
    std::vector<Sent> Messages() const {
        std::vector<Sent> out;
        const std::string prefix = "/_matrix/client/r0/rooms/";
        for (const auto& r : homeserver.Requests()) {
            if (r.method != "PUT") continue;
            std::string rest = r.path.substr(prefix.size());
            out.push_back({rest.substr(0, rest.find("/send/")), r.body});
        }
        return out;
    }

    // The content JSON that an item with these texts must produce.
    static std::string Expected(std::string_view topic, std::string_view header,
                                std::string_view content, std::string_view url) {
        return message::ContentJson(message::ComposeMessage(topic, header, content, url));
    }

    static constexpr const char* kWorkDirVariable = "NEWSBOT_PAGE_WORLD_DIR";
    std::optional<testing_support::TempDir> ownDir;
    std::filesystem::path work;
    testing_support::FakeHomeserver homeserver;
    // The page entries and the bot account the runs are given.
    std::vector<config::PageItem> pages{{"school", {"07:00"}, kSchoolRoom},
                                        {"talbrunn", {"08:00"}, kTownRoom}};
    config::Bot account{homeserver.Url(), "newsbot", "s3cret"};
    std::vector<std::string> log;

  private:
    std::optional<testing_support::LogCapture> capture_;
    std::mutex mutex_;
    std::string page_;
    int status_ = 200;

  protected:
    testing_support::HttpsServer site{[this](const testing_support::RecordedRequest&) {
        std::lock_guard lock(mutex_);
        return Reply{.status = status_, .body = page_};
    }};
};

// Makes a file read-only in a way that holds for root too: the immutable
// attribute for root (file modes do not stop root), mode 0444 otherwise.
// Returns false when that is not possible here. A death test's child calls it
// inside the statement, so that the child's start (which runs the test from
// the beginning) still finds the file writable; the parent undoes it.
inline bool SetReadOnly(const std::filesystem::path& path, bool readOnly) {
    if (geteuid() != 0) return chmod(path.c_str(), readOnly ? 0444 : 0644) == 0;
    return testing_support::SetImmutable(path, readOnly);
}

// Runs a check as main would, logging to standard error: an abort ends the
// process through AbortProcess. For death tests.
template <typename F>
void RunAsMain(F check) {
    logger::SetSink({});
    try {
        check();
    } catch (const matrixbot::AbortError& e) {
        matrixbot::AbortProcess(e);
    }
}

}  // namespace page_world
