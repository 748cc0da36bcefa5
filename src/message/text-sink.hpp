#pragma once
// The output of the plain-text rendering. White space is held back until
// text that is not white space follows it, so that the trimming of nested
// runs and the prefixes of quoted or listed lines never copy text that was
// already written: rendering stays linear in the size of its output.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace message {

class TextSink {
  public:
    static constexpr std::size_t None = std::string::npos;

    // Appends text. Characters with the Unicode White_Space property are
    // held back; a byte that is not valid UTF-8 counts as text. Characters
    // are recognised within one call: stray bytes of two calls that would
    // together form a white-space character count as text.
    void Write(std::string_view text);

    // Opens a trimmed run: white space at its start and at its end is dropped.
    void BeginRun();
    // Closes the innermost run. Returns the offset in the output at which the
    // run's text begins, or None when the run came to nothing.
    std::size_t EndRun();

    // Every line begun by a line feed written from now on starts with the
    // prefixes pushed so far, outermost first.
    void PushLinePrefix(std::string_view prefix) { linePrefix_ += prefix; }
    void PopLinePrefix(std::size_t length) { linePrefix_.resize(linePrefix_.size() - length); }
    std::size_t LinePrefixLength() const { return linePrefix_.size(); }

    // Whether the text of a run just closed (its EndRun result) equals
    // `text`, disregarding the line prefixes of the outer `prefixLength`
    // bytes that follow each of its line feeds.
    bool RunEquals(std::size_t start, std::size_t prefixLength, std::string_view text) const;
    // Drops the text of a run just closed, to be replaced by other text.
    void DropRun(std::size_t start);

    // A point in the output, to ask what has been written since.
    struct Mark {
        std::size_t written;
        std::size_t held;
    };
    Mark Position() const { return {out_.size(), held_.size()}; }
    // Whether anything (white space included) was written since `mark`
    // outside runs that have been closed since.
    bool WrittenSince(Mark mark) const {
        return out_.size() != mark.written || held_.size() != mark.held;
    }
    // Whether the last character written (and not dropped) is a line feed.
    bool EndsWithLineFeed() const { return !held_.empty() && held_.back() == '\n'; }

    // The rendering; every run must have been closed.
    std::string Finish() { return std::move(out_); }

  private:
    struct Run {
        std::size_t heldAtStart;  // size of held_ when the run began
        std::size_t textStart;    // where its text begins in out_; None while it has none
    };

    // Writes the held white space (but what belongs to runs that have no
    // text yet, which is leading white space) before text that follows.
    void Release();
    void Emit(std::string_view space);

    std::string out_;
    std::string held_;
    std::string linePrefix_;
    std::vector<Run> runs_;
    // The outermost of the innermost runs that have no text yet (all runs
    // from it inwards have none), or None.
    std::size_t firstEmpty_ = None;
};

}  // namespace message
