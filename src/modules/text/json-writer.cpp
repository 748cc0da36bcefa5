// The JSON writer: its escape table over the one UTF-8 walk, and objects.
#include "modules/text/json-writer.hpp"

#include "modules/text/utf8.hpp"

namespace text::json {

// Turns byte strings into JSON literals and joins them into objects and arrays. Quote walks its
// input one UTF-8 unit at a time, so its result is valid UTF-8 even when the input is not. Both
// writers append to out_, which starts as the opening bracket; Finish returns a copy with the
// closing one added and leaves out_ open. Text given to Raw goes in as it stands, so the caller
// must pass one complete JSON value.
std::string Quote(std::string_view text) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    while (!text.empty()) {
        const text::utf8::Unit unit = text::utf8::NextUnit(text);
        text.remove_prefix(unit.bytes.size());
        const char32_t cp = unit.cp;
        if (!unit.valid) {
            out += "\\ufffd";
            continue;
        }
        switch (cp) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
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
            case '<':
                out += "\\u003c";
                break;
            case '>':
                out += "\\u003e";
                break;
            case '&':
                out += "\\u0026";
                break;
            case 0x2028:
                out += "\\u2028";
                break;
            case 0x2029:
                out += "\\u2029";
                break;
            default:
                if (cp < 0x20) {
                    out += "\\u00";
                    out += hex[cp >> 4];
                    out += hex[cp & 15];
                } else {
                    out.append(unit.bytes);
                }
        }
    }
    out += '"';
    return out;
}

void ObjectWriter::Name(std::string_view name) {
    // Until the first member is added out_ holds just the brace, so a longer out_ means a comma is
    // due.
    if (out_.size() > 1) out_ += ',';
    out_ += Quote(name);
    out_ += ':';
}

ObjectWriter& ObjectWriter::String(std::string_view name, std::string_view value) {
    Name(name);
    out_ += Quote(value);
    return *this;
}

ObjectWriter& ObjectWriter::Raw(std::string_view name, std::string_view jsonValue) {
    Name(name);
    out_ += jsonValue;
    return *this;
}

void ArrayWriter::Next() {
    if (out_.size() > 1) out_ += ',';
}

ArrayWriter& ArrayWriter::String(std::string_view value) {
    Next();
    out_ += Quote(value);
    return *this;
}

ArrayWriter& ArrayWriter::Raw(std::string_view jsonValue) {
    Next();
    out_ += jsonValue;
    return *this;
}

}  // namespace text::json
