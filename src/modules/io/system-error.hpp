#pragma once
// The system's text for an errno value, worded to sit inside a longer message.
#include <cstring>
#include <string>

namespace io {

// The system's text for an errno value, starting in lower case as it reads
// inside a longer message ("no such file or directory"); a text that starts
// with an acronym keeps its capitals.
inline std::string SystemErrorText(int err) {
    std::string text = std::strerror(err);
    if (text.size() > 0 && text[0] >= 'A' && text[0] <= 'Z' &&
        !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z'))
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

}  // namespace io
