#pragma once
// A small JSON writer for the bodies we send and the preview's JSON output.
// It writes compact JSON and escapes strings so that the text is safe to embed
// anywhere: "<", ">" and "&" as \u003c, \u003e, \u0026; U+2028 and U+2029
// escaped; each byte that is not part of valid UTF-8 as \ufffd; '"' and '\'
// with a backslash; \n \r \t; other control characters as \u00xx (lower-case
// hex). Everything else is unescaped.

#include <string>
#include <string_view>

namespace text::json {

// The JSON string literal (quotes included) for a byte string.
std::string Quote(std::string_view text);

// Builds one compact JSON object, members in the order they are added.
class ObjectWriter {
  public:
    ObjectWriter& String(std::string_view name, std::string_view value);
    // Adds a member whose value is already JSON text (a nested object).
    ObjectWriter& Raw(std::string_view name, std::string_view jsonValue);
    std::string Finish() const { return out_ + "}"; }

  private:
    void Name(std::string_view name);
    std::string out_ = "{";
};

// Builds one compact JSON array, elements in the order they are added.
class ArrayWriter {
  public:
    ArrayWriter& String(std::string_view value);
    // Adds an element that is already JSON text (an object).
    ArrayWriter& Raw(std::string_view jsonValue);
    std::string Finish() const { return out_ + "]"; }

  private:
    void Next();
    std::string out_ = "[";
};

}  // namespace text::json
