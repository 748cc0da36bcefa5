// The plain-text renderer: walks the parsed HTML form of a message and writes
// its text with light marks into a TextSink.
#include "message/plain-text.hpp"

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "message/matrix-link.hpp"
#include "message/text-sink.hpp"
#include "modules/html/html.hpp"
#include "modules/text/text.hpp"

namespace message {
namespace {

enum class Rule { LineBreak, Rule, Heading, Wrap, Link, Blockquote, List, Pre, Nothing, Content };

struct ElementRule {
    Rule rule = Rule::Content;
    std::string_view mark;  // Wrap: the mark around the content; Heading: the number signs
};

ElementRule RuleFor(std::string_view name) {
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')
        return {Rule::Heading,
                std::string_view("######").substr(0, static_cast<std::size_t>(name[1] - '0'))};
    if (name == "br") return {Rule::LineBreak, {}};
    if (name == "hr") return {Rule::Rule, {}};
    if (name == "b" || name == "strong") return {Rule::Wrap, "**"};
    if (name == "i" || name == "em") return {Rule::Wrap, "_"};
    if (name == "s" || name == "strike" || name == "del") return {Rule::Wrap, "~~"};
    if (name == "code" || name == "tt") return {Rule::Wrap, "`"};
    if (name == "a") return {Rule::Link, {}};
    if (name == "blockquote") return {Rule::Blockquote, {}};
    if (name == "ul" || name == "ol") return {Rule::List, {}};
    if (name == "pre") return {Rule::Pre, {}};
    // The parser puts a template's content below the element; by the
    // standard it belongs to a separate fragment, not to the document.
    if (name == "template") return {Rule::Nothing, {}};
    return {};
}

bool IsBlock(std::string_view name) {
    // clang-format off
    static constexpr std::string_view blocks[] = {
        "p", "h1", "h2", "h3", "h4", "h5", "h6", "ol", "ul", "pre", "blockquote", "div", "hr", "table"};
    // clang-format on
    for (auto block : blocks)
        if (name == block) return true;
    return false;
}

// The "start" attribute of an ordered list: an optional sign and decimal
// digits that fit a signed 64-bit integer; anything else counts as absent.
std::int64_t ListStart(html::Node list) {
    auto value = list.Attr("start");
    if (!value || value->empty()) return 1;
    std::string_view digits = *value;
    if (digits[0] == '+') {
        digits.remove_prefix(1);
        if (digits.empty() || digits[0] == '-') return 1;
    }
    std::int64_t start = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), start);
    if (error != std::errc() || end != digits.data() + digits.size()) return 1;
    return start;
}

// start + offset in decimal, without overflow for any start and offset.
std::string NumberText(std::int64_t start, std::uint64_t offset) {
    if (start >= 0) return std::to_string(static_cast<std::uint64_t>(start) + offset);
    std::uint64_t magnitude = static_cast<std::uint64_t>(-(start + 1)) + 1;
    if (offset >= magnitude) return std::to_string(offset - magnitude);
    // Built in place: "-" + std::to_string(...) draws a false -Wrestrict from GCC 12 at -O3.
    std::string text = std::to_string(magnitude - offset);
    text.insert(text.begin(), '-');
    return text;
}

// The decimal digits of a number's text, its sign left out.
std::size_t DigitCount(std::string_view number) {
    return number.starts_with('-') ? number.size() - 1 : number.size();
}

std::uint64_t CountChildren(html::Node node) {
    std::uint64_t count = 0;
    for (html::Node child = node.FirstChild(); child; child = child.NextSibling()) ++count;
    return count;
}

enum class Close { Run, Wrap, Link, Blockquote, Heading, Pre, List, ListItem };

// One element (or the document) being rendered: which child comes next and
// what to do when the children are done. The frames replace recursion, so
// that the depth of the tree is limited only by memory.
struct Frame {
    Close close = Close::Run;
    html::Node next;          // the next child to render
    bool trimmed = true;      // the children form a trimmed run
    bool blockAfter = false;  // a block in a trimmed run: a line feed follows it
    html::Node element;
    std::string_view mark;           // Wrap
    std::size_t prefixLength = 0;    // Blockquote, ListItem: pushed; Link: outside the link
    TextSink::Mark codeStart{0, 0};  // Pre
    bool ordered = false;            // List
    std::int64_t start = 1;          // List
    std::uint64_t items = 0;         // List: items so far
    std::size_t width = 0;           // List: W
};

class Renderer {
  public:
    std::string Render(html::Node document) {
        sink_.BeginRun();
        Frame root;
        root.next = document.FirstChild();
        frames_.push_back(root);
        while (!frames_.empty()) {
            Frame& frame = frames_.back();
            if (frame.close == Close::List) {
                NextListItem();
            } else if (html::Node child = frame.next) {
                frame.next = child.NextSibling();
                Open(child, frame.trimmed);
            } else {
                Frame done = frame;
                frames_.pop_back();
                Finish(done);
            }
        }
        return sink_.Finish();
    }

  private:
    void Open(html::Node node, bool inTrimmedRun) {
        switch (node.Kind()) {
            case html::NodeKind::Text:
                WriteText(node.Data());
                return;
            case html::NodeKind::Element:
                OpenElement(node, inTrimmedRun);
                return;
            default:
                return;  // comments, document types
        }
    }

    void WriteText(std::string_view text) {
        if (preDepth_ > 0) {
            sink_.Write(text);
            return;
        }
        for (;;) {
            std::size_t lf = text.find('\n');
            sink_.Write(text.substr(0, lf));
            if (lf == std::string_view::npos) return;
            text.remove_prefix(lf + 1);
        }
    }

    void OpenElement(html::Node element, bool inTrimmedRun) {
        Frame frame;
        frame.element = element;
        frame.next = element.FirstChild();
        frame.blockAfter = inTrimmedRun && IsBlock(element.Name());
        if (frame.blockAfter) sink_.Write("\n");

        ElementRule rule = RuleFor(element.Name());
        switch (rule.rule) {
            case Rule::LineBreak:
                sink_.Write("\n");
                break;
            case Rule::Rule:
                sink_.Write("\n---\n");
                break;
            case Rule::Nothing:
                break;
            case Rule::Heading:
                sink_.Write(rule.mark);
                sink_.Write(" ");
                frame.close = Close::Heading;
                frame.trimmed = false;
                frames_.push_back(frame);
                return;
            case Rule::Wrap:
                sink_.Write(rule.mark);
                sink_.BeginRun();
                frame.close = Close::Wrap;
                frame.mark = rule.mark;
                frames_.push_back(frame);
                return;
            case Rule::Link:
                sink_.BeginRun();
                frame.close = Close::Link;
                frame.prefixLength = sink_.LinePrefixLength();
                frames_.push_back(frame);
                return;
            case Rule::Blockquote:
                sink_.Write("> ");
                sink_.PushLinePrefix("> ");
                sink_.BeginRun();
                frame.close = Close::Blockquote;
                frame.prefixLength = 2;
                frames_.push_back(frame);
                return;
            case Rule::List:
                OpenList(frame);
                return;
            case Rule::Pre:
                OpenPre(frame);
                return;
            case Rule::Content:
                sink_.BeginRun();
                frames_.push_back(frame);
                return;
        }
        // Elements rendered without their children.
        if (frame.blockAfter) sink_.Write("\n");
    }

    void OpenList(Frame& frame) {
        frame.close = Close::List;
        frame.ordered = frame.element.Name() == "ol";
        if (frame.ordered) {
            frame.start = ListStart(frame.element);
            // W: the digits of the number the last child would have if
            // every child node took one (a minus sign is not a digit).
            std::uint64_t children = CountChildren(frame.element);
            if (children > 0) frame.width = DigitCount(NumberText(frame.start, children - 1));
        }
        frames_.push_back(frame);
    }

    // Renders the list's next "li" child; other children are left out.
    void NextListItem() {
        Frame& list = frames_.back();
        html::Node item = list.next;
        while (item && !(item.IsElement() && item.Name() == "li")) item = item.NextSibling();
        if (!item) {
            Frame done = list;
            frames_.pop_back();
            Finish(done);
            return;
        }
        list.next = item.NextSibling();
        if (list.items > 0) sink_.Write("\n");
        if (list.ordered) {
            std::string number = NumberText(list.start, list.items);
            sink_.Write(number);
            sink_.Write(". ");
            if (std::size_t digits = DigitCount(number); digits < list.width)
                sink_.Write(std::string(list.width - digits, ' '));
        } else {
            sink_.Write("* ");
        }
        ++list.items;

        Frame frame;
        frame.close = Close::ListItem;
        frame.element = item;
        frame.next = item.FirstChild();
        frame.prefixLength = list.width + 2;
        sink_.PushLinePrefix(std::string(frame.prefixLength, ' '));
        sink_.BeginRun();
        frames_.push_back(frame);  // invalidates `list`
    }

    void OpenPre(Frame& frame) {
        html::Node first = frame.element.FirstChild();
        std::string_view language;
        if (first && first.IsElement() && first.Name() == "code") {
            constexpr std::string_view prefix = "language-";
            if (auto cls = first.Attr("class"); cls && cls->starts_with(prefix))
                language = cls->substr(prefix.size());
            frame.next = first.FirstChild();  // further children of the pre are left out
        }
        sink_.Write("```");
        sink_.Write(language);
        sink_.Write("\n");
        ++preDepth_;
        frame.close = Close::Pre;
        frame.trimmed = false;
        frame.codeStart = sink_.Position();
        frames_.push_back(frame);
    }

    void Finish(const Frame& frame) {
        switch (frame.close) {
            case Close::Run:
                sink_.EndRun();
                break;
            case Close::Wrap:
                sink_.EndRun();
                sink_.Write(frame.mark);
                break;
            case Close::Link:
                FinishLink(frame);
                break;
            case Close::Blockquote:
            case Close::ListItem:
                sink_.EndRun();
                sink_.PopLinePrefix(frame.prefixLength);
                break;
            case Close::Pre:
                if (!sink_.WrittenSince(frame.codeStart) || !sink_.EndsWithLineFeed())
                    sink_.Write("\n");
                sink_.Write("```");
                --preDepth_;
                break;
            case Close::Heading:
            case Close::List:
                break;
        }
        if (frame.blockAfter) sink_.Write("\n");
    }

    void FinishLink(const Frame& frame) {
        std::size_t text = sink_.EndRun();
        auto target = frame.element.Attr("href");
        if (!target || target->empty()) return;
        auto textEquals = [&](std::string_view other) {
            return sink_.RunEquals(text, frame.prefixLength, other);
        };
        auto replaceText = [&](std::initializer_list<std::string_view> parts) {
            sink_.DropRun(text);
            for (auto part : parts) sink_.Write(part);
        };

        if (auto link = ParseMatrixLink(*target)) {
            if (link->main[0] == '@') return;  // a user: the text, as clients show a mention
            if (!link->second.empty())
                replaceText({PermalinkPrefix, link->main, "/", link->second});
            else if (link->main[0] == '!' && textEquals(link->main))
                replaceText({PermalinkPrefix, link->main});
            else if (link->main[0] == '#')
                replaceText({link->main});
            else
                for (auto part : {std::string_view(" ("), PermalinkPrefix,
                                  std::string_view(link->main), std::string_view(")")})
                    sink_.Write(part);
            return;
        }
        if (textEquals(*target)) return;
        sink_.Write(" (");
        sink_.Write(*target);
        sink_.Write(")");
    }

    TextSink sink_;
    std::vector<Frame> frames_;
    int preDepth_ = 0;
};

}  // namespace

std::string RenderPlainText(std::string_view html) {
    html::Document document = html::Document::Parse(text::ReplaceByte(html, '\t', "    "));
    return Renderer().Render(document.Root());
}

}  // namespace message
