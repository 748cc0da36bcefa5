// Reading a 429 answer's "retry_after_ms" without keeping the rest of the
// body.
#include "matrix-bot/retry-wish.hpp"

#include <limits>
#include <nlohmann/json.hpp>
#include <string>

namespace matrixbot {
namespace {

using Json = nlohmann::json;

// Reads the one member while the library parses the body. A document parse
// would fail as a whole on a number beyond a double's range (the library
// refuses it as an overflow), and so lose a wish that is merely very long.
class WishReader : public nlohmann::json_sax<Json> {
  public:
    std::optional<double> wish;
    bool topIsObject = false;
    bool overflowed = false;  // the parse stopped at the member's too large number

    bool null() override { return Value(std::nullopt); }
    bool boolean(bool) override { return Value(std::nullopt); }
    bool number_integer(number_integer_t value) override {
        return Value(value >= 0 ? std::optional<double>(static_cast<double>(value)) : std::nullopt);
    }
    bool number_unsigned(number_unsigned_t value) override {
        return Value(static_cast<double>(value));
    }
    bool number_float(number_float_t value, const string_t&) override {
        return Value(value >= 0 ? std::optional<double>(value) : std::nullopt);
    }
    bool string(string_t&) override { return Value(std::nullopt); }
    bool binary(binary_t&) override { return Value(std::nullopt); }
    bool start_object(std::size_t) override {
        if (depth_ == 0) topIsObject = true;
        Value(std::nullopt);
        ++depth_;
        return true;
    }
    bool key(string_t& name) override {
        atWish_ = depth_ == 1 && name == "retry_after_ms";
        return true;
    }
    bool end_object() override {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) override {
        Value(std::nullopt);
        ++depth_;
        return true;
    }
    bool end_array() override {
        --depth_;
        return true;
    }
    bool parse_error(std::size_t, const std::string& lastToken,
                     const nlohmann::detail::exception& error) override {
        // 406: a number out of a double's range; the token is the number.
        if (atWish_ && error.id == 406) {
            overflowed = true;
            wish = lastToken.starts_with('-')
                       ? std::nullopt
                       : std::optional<double>(std::numeric_limits<double>::infinity());
        }
        return false;
    }

  private:
    // The value of a member or an array element: it is the wish when it
    // follows the wish's name in the top object.
    bool Value(std::optional<double> value) {
        if (atWish_) wish = value;
        atWish_ = false;
        return true;
    }

    int depth_ = 0;
    bool atWish_ = false;
};

}  // namespace

std::optional<double> RetryAfterMsWish(std::string_view body) {
    WishReader reader;
    bool parsed = Json::sax_parse(body, &reader);
    if (!reader.topIsObject) return std::nullopt;
    if (!parsed && !reader.overflowed) return std::nullopt;
    return reader.wish;
}

}  // namespace matrixbot
