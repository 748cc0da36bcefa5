// The renderer's output buffer: held-back white space, line prefixes, trims.
#include "message/text-sink.hpp"

namespace message {
namespace {

// Length of the White_Space character at s[i], or 0 when there is none:
// U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000.
std::size_t WhiteSpaceAt(std::string_view s, std::size_t i) {
    auto byte = [&](std::size_t k) {
        return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
    };
    unsigned b = byte(0);
    if (b < 0x80) return b == ' ' || (b >= 0x09 && b <= 0x0D) ? 1 : 0;
    if (b == 0xC2) return byte(1) == 0x85 || byte(1) == 0xA0 ? 2 : 0;
    if (b == 0xE1) return byte(1) == 0x9A && byte(2) == 0x80 ? 3 : 0;
    if (b == 0xE2) {
        unsigned c1 = byte(1), c2 = byte(2);
        if (c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF))
            return 3;
        return c1 == 0x81 && c2 == 0x9F ? 3 : 0;
    }
    if (b == 0xE3) return byte(1) == 0x80 && byte(2) == 0x80 ? 3 : 0;
    return 0;
}

}  // namespace

void TextSink::Write(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t start = i;
        while (i < text.size()) {
            std::size_t n = WhiteSpaceAt(text, i);
            if (n == 0) break;
            i += n;
        }
        held_.append(text.substr(start, i - start));

        start = i;
        // A byte that begins no White_Space character is text; stepping one
        // byte at a time is safe, as no such character starts inside another
        // UTF-8 sequence.
        while (i < text.size() && WhiteSpaceAt(text, i) == 0) ++i;
        if (i > start) {
            Release();
            out_.append(text.substr(start, i - start));
        }
    }
}

void TextSink::BeginRun() {
    runs_.push_back({held_.size(), None});
    if (firstEmpty_ == None) firstEmpty_ = runs_.size() - 1;
}

std::size_t TextSink::EndRun() {
    Run run = runs_.back();
    runs_.pop_back();
    if (run.textStart == None) {
        // Nothing but white space: drop what it held back.
        held_.resize(run.heldAtStart);
        if (firstEmpty_ == runs_.size()) firstEmpty_ = None;
        return None;
    }
    // All white space held now came after the run's last text: trailing.
    held_.clear();
    return run.textStart;
}

void TextSink::Release() {
    if (firstEmpty_ == None) {
        Emit(held_);
    } else {
        // White space held since the first empty run began leads each of
        // the runs from it inwards; it is dropped. What came before is kept.
        Emit(std::string_view(held_).substr(0, runs_[firstEmpty_].heldAtStart));
        for (std::size_t r = firstEmpty_; r < runs_.size(); ++r) runs_[r].textStart = out_.size();
        firstEmpty_ = None;
    }
    held_.clear();
}

void TextSink::Emit(std::string_view space) {
    for (;;) {
        std::size_t lf = space.find('\n');
        out_.append(space.substr(0, lf));
        if (lf == std::string_view::npos) return;
        out_ += '\n';
        out_ += linePrefix_;
        space.remove_prefix(lf + 1);
    }
}

bool TextSink::RunEquals(std::size_t start, std::size_t prefixLength, std::string_view text) const {
    if (start == None) return text.empty();
    // Every line feed in out_ was written by Emit, followed by the prefix.
    std::size_t i = start, j = 0;
    while (i < out_.size() && j < text.size()) {
        if (out_[i] != text[j]) return false;
        i += out_[i] == '\n' ? 1 + prefixLength : 1;
        ++j;
    }
    return i >= out_.size() && j == text.size();
}

void TextSink::DropRun(std::size_t start) {
    if (start != None) out_.resize(start);
}

}  // namespace message
