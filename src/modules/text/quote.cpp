// The escape table of Quote, over the one UTF-8 walk.
#include "modules/text/quote.hpp"

#include <cstdio>

#include "modules/text/utf8.hpp"

namespace text {

std::string Quote(std::string_view text) {
    static const char* hex = "0123456789abcdef";
    std::string out = "\"";
    while (!text.empty()) {
        const text::utf8::Unit unit = text::utf8::NextUnit(text);
        text.remove_prefix(unit.bytes.size());
        const char32_t cp = unit.cp;
        // For an invalid unit cp is the byte's own value, at most 0xFF, so two hex digits hold it.
        if (!unit.valid) {
            out += "\\x";
            out += hex[cp >> 4];
            out += hex[cp & 15];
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
                // DEL lies above the other ASCII controls and needs its own test; it becomes \x7f.
                if (cp < 0x20 || cp == 0x7F) {
                    out += "\\x";
                    out += hex[cp >> 4];
                    out += hex[cp & 15];
                } else if ((cp >= 0x80 && cp < 0xA0) || cp == 0xAD || cp == 0x2028 ||
                           cp == 0x2029 || cp == 0xFEFF) {
                    // Invisible or line-breaking characters would make the record ambiguous.
                    char buf[12];
                    // The largest code point to get here is U+FEFF, so the text is six characters
                    // and fits buf with its terminator.
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(cp));
                    out += buf;
                } else {
                    out.append(unit.bytes);
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace text
