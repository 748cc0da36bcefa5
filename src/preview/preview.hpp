#pragma once
// One check's run as the bot would take it now, found with the bot's own
// decision code, but read-only: the page is fetched (or read from a file),
// the stored title is read without writing, and nothing is sent or stored.

#include <cstddef>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "modules/config/config.hpp"
#include "pages/check.hpp"
#include "pages/intents.hpp"

namespace preview {

// The largest saved page that is read, the size limit of a page fetch.
inline constexpr std::size_t kPageFileLimitBytes = 32u << 20;

struct PagePreview {
    enum class Outcome {
        Posts,       // the run posts at least one message
        NothingNew,  // the run ends without posting
        NoResponse,  // the fetch got no response: the run ends, the bot goes on
        NoRoom,      // config.yaml has no page entry for the check's room
        TooComplex,  // parsing ran out of time: the run ends, the bot goes on
        TooLarge,    // parsing ran out of memory: the run ends, the bot goes on
        Exit1,       // the bot would end with exit status 1 and the line `error`
    };

    std::string check;                 // the check's page key
    std::string topic;                 // the check's topic line
    std::string address;               // the page's address; links resolve against it
    std::optional<std::string> file;   // the saved page read instead of fetching
    std::optional<long> status;        // HTTP status, when a response came
    std::optional<std::size_t> bytes;  // the body's size
    // The encoding the page is read in, when a response came, and where it
    // was found ("from the Content-Type header", ...).
    std::optional<std::string> encoding;
    std::string encodingSource;
    bool storeRead = false;                  // whether the run got as far as the store
    std::optional<std::string> stored;       // the stored title, when there is one
    std::optional<std::string> storedError;  // why it cannot be read
    std::vector<std::string> log;            // the bot's log lines, line ends removed
    std::vector<pages::Message> messages;    // in the order they would be posted
    // The titles of items not posted because a run that ended early had
    // announced them already (the town), in page order.
    std::vector<std::string> skipped;
    // The title of an announcement a run stored and did not finish, which is
    // posted now (the school).
    std::optional<std::string> resumes;
    std::optional<std::string> store;  // the title the run would store
    Outcome outcome = Outcome::NothingNew;
    std::string error;  // NoResponse: the transport error; Exit1: the fatal line
};

// Where a check's page comes from: fetched, or a saved file read already.
struct PageSource {
    std::optional<std::string> file;  // its name
    std::string body;                 // its content
};

// The run of `check` as the bot would take it now, recorded, with the page
// entries `pages` and the store at `storePath` (read-only). The run takes the
// saved page over.
PagePreview PreviewCheck(const pages::PageCheck& check, PageSource source,
                         const std::vector<config::PageItem>& pages, const std::string& storePath);

// Reads a saved page of at most `limitBytes`: its content, or the error text
// (not a regular file, too large, unreadable).
tl::expected<std::string, std::string> ReadPageFile(const std::string& path,
                                                    std::size_t limitBytes = kPageFileLimitBytes);

}  // namespace preview
