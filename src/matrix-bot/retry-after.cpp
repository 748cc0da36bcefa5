// Reading a Retry-After header field: delta-seconds or one of the three
// HTTP date forms, as a wait from now.
#include "matrix-bot/retry-after.hpp"

#include <array>
#include <cstdint>
#include <limits>

namespace matrixbot {
namespace {

using std::chrono::milliseconds;

constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> kLongDays = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads a text from left to right; every step fails once one has failed.
class Cursor {
  public:
    explicit Cursor(std::string_view text) : rest_(text) {}

    bool Literal(std::string_view word) {
        if (!ok_ || !rest_.starts_with(word)) return ok_ = false;
        rest_.remove_prefix(word.size());
        return true;
    }
    // Exactly `count` digits.
    int Digits(std::size_t count) {
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (!ok_ || rest_.empty() || rest_[0] < '0' || rest_[0] > '9') {
                ok_ = false;
                return 0;
            }
            value = value * 10 + (rest_[0] - '0');
            rest_.remove_prefix(1);
        }
        return value;
    }
    // One of `words`; its index.
    template <std::size_t N>
    int OneOf(const std::array<std::string_view, N>& words) {
        for (std::size_t i = 0; ok_ && i < N; ++i)
            if (rest_.starts_with(words[i])) {
                rest_.remove_prefix(words[i].size());
                return static_cast<int>(i);
            }
        ok_ = false;
        return 0;
    }
    bool Done() const { return ok_ && rest_.empty(); }
    bool Ok() const { return ok_; }

  private:
    std::string_view rest_;
    bool ok_ = true;
};

struct Fields {
    int year = 0;
    int month = 0;  // 1 to 12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

void TimeOfDay(Cursor& c, Fields& f) {
    f.hour = c.Digits(2);
    c.Literal(":");
    f.minute = c.Digits(2);
    c.Literal(":");
    f.second = c.Digits(2);
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<Fields> ImfFixdate(std::string_view text) {
    Cursor c(text);
    Fields f;
    c.OneOf(kDays);
    c.Literal(", ");
    f.day = c.Digits(2);
    c.Literal(" ");
    f.month = c.OneOf(kMonths) + 1;
    c.Literal(" ");
    f.year = c.Digits(4);
    c.Literal(" ");
    TimeOfDay(c, f);
    c.Literal(" GMT");
    return c.Done() ? std::optional(f) : std::nullopt;
}

// "Sunday, 06-Nov-94 08:49:37 GMT"; the two-digit year is the one in the
// century that puts it no more than 50 years after `nowYear`.
std::optional<Fields> Rfc850Date(std::string_view text, int nowYear) {
    Cursor c(text);
    Fields f;
    c.OneOf(kLongDays);
    c.Literal(", ");
    f.day = c.Digits(2);
    c.Literal("-");
    f.month = c.OneOf(kMonths) + 1;
    c.Literal("-");
    int yy = c.Digits(2);
    c.Literal(" ");
    TimeOfDay(c, f);
    c.Literal(" GMT");
    if (!c.Done()) return std::nullopt;
    f.year = nowYear - nowYear % 100 + yy;
    if (f.year > nowYear + 50) f.year -= 100;
    return f;
}

// "Sun Nov  6 08:49:37 1994"
std::optional<Fields> AsctimeDate(std::string_view text) {
    Cursor c(text);
    Fields f;
    c.OneOf(kDays);
    c.Literal(" ");
    f.month = c.OneOf(kMonths) + 1;
    c.Literal(" ");
    if (text.size() > 8 && text[8] == ' ') {
        c.Literal(" ");
        f.day = c.Digits(1);
    } else {
        f.day = c.Digits(2);
    }
    c.Literal(" ");
    TimeOfDay(c, f);
    c.Literal(" ");
    f.year = c.Digits(4);
    return c.Done() ? std::optional(f) : std::nullopt;
}

std::optional<timing::WallTime> HttpDate(std::string_view text, timing::WallTime now) {
    using namespace std::chrono;
    const int nowYear = static_cast<int>(year_month_day(floor<days>(now)).year());
    std::optional<Fields> f = ImfFixdate(text);
    if (!f) f = Rfc850Date(text, nowYear);
    if (!f) f = AsctimeDate(text);
    if (!f) return std::nullopt;
    const year_month_day date{year(f->year), month(static_cast<unsigned>(f->month)),
                              day(static_cast<unsigned>(f->day))};
    // 60 seconds: a leap second, as the grammar allows.
    if (!date.ok() || f->hour > 23 || f->minute > 59 || f->second > 60) return std::nullopt;
    return sys_days(date) + hours(f->hour) + minutes(f->minute) + seconds(f->second);
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

std::optional<milliseconds> RetryAfterWait(std::string_view value, timing::WallTime now) {
    value = Trimmed(value);
    if (value.empty()) return std::nullopt;
    if (value.find_first_not_of("0123456789") == std::string_view::npos) {
        constexpr auto kMaxSeconds =
            static_cast<std::uint64_t>(std::numeric_limits<milliseconds::rep>::max() / 1000);
        std::uint64_t seconds = 0;
        for (char c : value) {
            seconds = seconds * 10 + static_cast<std::uint64_t>(c - '0');
            if (seconds > kMaxSeconds) return milliseconds::max();
        }
        return milliseconds(static_cast<milliseconds::rep>(seconds) * 1000);
    }
    std::optional<timing::WallTime> date = HttpDate(value, now);
    if (!date) return std::nullopt;
    if (*date <= now) return milliseconds::zero();
    return std::chrono::ceil<milliseconds>(*date - now);
}

}  // namespace matrixbot
