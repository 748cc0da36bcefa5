/*
 * Builds log records from plain or formatted operands, stamps them with the local time and hands
 * each to one outlet. Join and Format produce only the message text; Write puts the prefix in
 * front, ends the line and passes the record to the installed sink or, without one, to standard
 * error. FatalMessage goes through Write too before it ends the process, so a sink also gets the
 * last record. The sink is the one piece of changeable state that outlasts a call.
 */
#include "modules/log/log.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "modules/io/write-all.hpp"
#include "modules/text/utf8.hpp"

namespace logger {
namespace {

std::function<void(std::string_view)>& Sink() {
    static std::function<void(std::string_view)> sink;
    return sink;
}

}  // namespace

std::string Join(std::initializer_list<std::string_view> operands) {
    std::string out;
    // The flag, not the length of the output, decides about the blank, so an empty first operand
    // keeps its place: "" and "x" give " x".
    bool first = true;
    for (auto op : operands) {
        if (!first) out += ' ';
        out += op;
        first = false;
    }
    return out;
}

std::string Quote(std::string_view text) {
    static const char* hex = "0123456789abcdef";
    std::string out = "\"";
    while (!text.empty()) {
        char32_t cp = 0;
        std::size_t n = utf8::DecodeOne(text, cp);
        // Nothing could be decoded here, so a single byte is written in hex and dropped, which
        // keeps the loop moving: a byte 0xC3 gives \xc3.
        if (n == 0) {
            // Unsigned, since a negative char would index before the start of the hex table.
            auto b = static_cast<unsigned char>(text[0]);
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
            text.remove_prefix(1);
            continue;
        }
        switch (cp) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\a':
                out += "\\a";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\v':
                out += "\\v";
                break;
            default:
                // Control characters without a short escape of their own; two digits are enough,
                // as 0x1B gives \x1b.
                if (cp < 0x20 || cp == 0x7F) {
                    out += "\\x";
                    out += hex[cp >> 4];
                    out += hex[cp & 15];
                } else if ((cp >= 0x80 && cp < 0xA0) || cp == 0xAD || cp == 0x2028 ||
                           cp == 0x2029 || cp == 0xFEFF) {
                    // Invisible or line-breaking characters would make the record ambiguous.
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
                    out += buf;
                } else {
                    out.append(text.substr(0, n));
                }
        }
        text.remove_prefix(n);
    }
    out += '"';
    return out;
}

std::string Format(std::string_view format, std::initializer_list<Arg> args) {
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        if (c != '%' || i + 1 == format.size()) {
            out += c;
            continue;
        }
        char verb = format[++i];
        if (verb == '%') {
            out += '%';
            continue;
        }
        if (next == args.end()) {
            out += "%!";
            out += verb;
            out += "(MISSING)";
            continue;
        }
        // The operand is taken before the verb is looked at, so an unknown verb uses one up too:
        // "%x %d" with 1 and 2 gives "%!x 2".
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
                    out += "%!d(string=";
                    out += a.text;
                    out += ')';
                }
                break;
            case 'q':
                out += Quote(a.isInt ? std::string_view(std::to_string(a.number)) : a.text);
                break;
            default:
                out += "%!";
                out += verb;
        }
    }
    return out;
}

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
    if (record.back() != '\n') record += '\n';
    if (Sink()) {
        Sink()(record);
        return;
    }
    io::WriteAll(STDERR_FILENO, record);
}

void FatalMessage(std::string_view message) {
    Write(message);
    // Write bypasses stdio, so this flushes only what other code left in the stderr buffer; _Exit
    // need not do it.
    std::fflush(stderr);
    std::_Exit(1);
}

void SetSink(std::function<void(std::string_view)> sink) { Sink() = std::move(sink); }

}  // namespace logger
