// The logger: records' prefix and line end, the format verbs, the sink.
#include "modules/logger/log.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "modules/io/write-all.hpp"
#include "modules/text/quote.hpp"

namespace logger {
namespace {

// The sink is a function-local static, so it is constructed by the first call, even when that
// comes from another file's static initialiser.
std::function<void(std::string_view)>& Sink() {
    static std::function<void(std::string_view)> sink;
    return sink;
}

}  // namespace

std::string Join(std::initializer_list<std::string_view> operands) {
    std::string out;
    bool first = true;
    for (auto op : operands) {
        if (!first) out += ' ';
        out += op;
        first = false;
    }
    return out;
}

std::string Format(std::string_view format, std::initializer_list<Arg> args) {
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        // A percent sign that ends the format has no verb and is copied: "100%" stays "100%".
        if (c != '%' || i + 1 == format.size()) {
            out += c;
            continue;
        }
        char verb = format[++i];
        if (verb == '%') {
            out += '%';
            continue;
        }
        // The operands have run out: "%s %s" with only "a" gives "a %!s(MISSING)". Operands left
        // over at the end are dropped without a mark.
        if (next == args.end()) {
            out += "%!";
            out += verb;
            out += "(MISSING)";
            continue;
        }
        const Arg& a = *next++;
        switch (verb) {
            case 's':
            case 'v':
                if (a.isInt)
                    out += std::to_string(a.number);
                else
                    out += a.text;
                break;
            case 'd':
                if (a.isInt) {
                    out += std::to_string(a.number);
                } else {
                    // A text under %d still shows up in the record: "abc" gives "%!d(string=abc)".
                    out += "%!d(string=";
                    out += a.text;
                    out += ')';
                }
                break;
            case 'q':
                // The temporary string behind the view lives until the whole statement ends, and
                // so through the call of Quote.
                out += text::Quote(a.isInt ? std::string_view(std::to_string(a.number)) : a.text);
                break;
            default:
                out += "%!";
                out += verb;
        }
    }
    return out;
}

// The record's time stamp, in local time, read from the system clock as the
// record is written (a stamp, not a wait: see timing/clock.hpp).
std::string Prefix() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &tm);
    return buf;
}

void Write(std::string_view message) {
    std::string record = Prefix();
    record += message;
    // The prefix ends in a blank, so the record is not empty here and back() is valid; an empty
    // message still gets a line of its own.
    if (record.back() != '\n') record += '\n';
    if (Sink()) {
        Sink()(record);
        return;
    }
    io::WriteAll(STDERR_FILENO, record);
}

void FatalMessage(std::string_view message) {
    // The record goes out first, since _Exit runs no exit handlers and no static destructors that
    // could still write it.
    Write(message);
    std::fflush(stderr);
    std::_Exit(1);
}

void SetSink(std::function<void(std::string_view)> sink) { Sink() = std::move(sink); }

}  // namespace logger
