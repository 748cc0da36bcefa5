#pragma once
// The process-wide logger. Every record goes to standard error as one write:
// the prefix "YYYY/MM/DD HH:MM:SS " (local time), the message, and a line end
// that is added only when the message does not already end with one.
//
// The namespace is `logger`, not `log`: a namespace called `log` would clash
// with the C library's log() function in the global namespace.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace logger {

// One operand of a formatted record: a text or an integer.
struct Arg {
    Arg(std::string_view s) : text(s) {}
    Arg(const std::string& s) : text(s) {}
    Arg(const char* s) : text(s) {}
    Arg(int v) : isInt(true), number(v) {}
    Arg(long v) : isInt(true), number(v) {}
    Arg(long long v) : isInt(true), number(v) {}
    Arg(std::size_t v) : isInt(true), number(static_cast<long long>(v)) {}

    bool isInt = false;
    long long number = 0;
    std::string_view text;
};

// Joins the operands with single blanks.
std::string Join(std::initializer_list<std::string_view> operands);

// Fills a format: %s inserts a text unchanged, %d an integer in decimal,
// %q a text in double quotes with backslash escapes (text::Quote), %v like %s,
// %% a percent sign. A verb without a matching operand, or of the wrong kind,
// is written as "%!" followed by the verb, so a bad call never crashes.
std::string Format(std::string_view format, std::initializer_list<Arg> args);

// The record prefix for the current local time: "2024/03/05 06:59:58 ".
std::string Prefix();

// Writes one record made of the message (prefix added, line end if missing).
void Write(std::string_view message);

template <typename... T>
void Println(const T&... operands) {
    Write(Join({std::string_view(operands)...}));
}

inline void Printf(std::string_view format, std::initializer_list<Arg> args) {
    Write(Format(format, args));
}

// Writes the record and ends the process at once with exit status 1;
// nothing is released, no destructor runs.
[[noreturn]] void FatalMessage(std::string_view message);

template <typename... T>
[[noreturn]] void Fatal(const T&... operands) {
    FatalMessage(Join({std::string_view(operands)...}));
}

[[noreturn]] inline void Fatalf(std::string_view format, std::initializer_list<Arg> args) {
    FatalMessage(Format(format, args));
}

// Test seam: while set, whole records (prefix included) go to the sink instead
// of standard error. Pass an empty function to restore standard error.
void SetSink(std::function<void(std::string_view)> sink);

}  // namespace logger
