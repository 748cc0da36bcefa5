#pragma once
// An HTML5 document parsed by the WHATWG tree-construction rules, and a
// read-only view of its nodes for walking the tree.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "modules/html/parser-handles.hpp"

struct myhtml;
struct myhtml_tree;
struct myhtml_tree_node;

namespace html {

// How long parsing one fetched page may take before the page counts as too
// complex (see Document::ParseWithin).
inline constexpr std::chrono::seconds kPageParseTimeLimit{30};
// How much heap parsing one fetched page may take (the tree, the parser's
// own state and the copy of the input) before the page counts as too large:
// pages within the fetch limit can be made to take several GB.
inline constexpr std::size_t kPageParseMemoryLimitBytes = 256u << 20;
// The least number of bytes handed to the parser at once; a chunk ends at the
// next point where the input can be split without changing the tree (or, in
// a page made to have none, a few KiB later all the same; see NextChunkEnd in
// html-input.hpp).
inline constexpr std::size_t kParseChunkBytes = 4096;
// The least size of the first chunk: an ordinary page of a few tens of KB
// goes in one. The limits are read inside a chunk too (every
// kParseTokensPerLimitRead tokens), so a first chunk of costly markup stops
// soon after either limit all the same.
inline constexpr std::size_t kParseFirstChunkBytes = 64 * 1024;
// The most: a chunk that parsed at kParseQuickTimePerKiB or faster lets the
// next one be twice as long, up to this, and a slower one brings the size
// back to kParseChunkBytes. Ordinary pages (parsed at a few hundred MiB/s on
// a fast machine, tens on a small one) thus go in few chunks; costly markup
// gets small chunks. Time and heap are read between tokens, but a start tag
// of millions of attributes is one token, read only after the chunk: the most
// bounds how far such a chunk can run past the memory limit (at about 75
// bytes of heap per byte of input, some 20 MB) before the heap is read again,
// and how much the parser still reads after a limit is found passed inside a
// chunk.
inline constexpr std::size_t kParseChunkBytesMost = 256 * 1024;
inline constexpr std::chrono::microseconds kParseQuickTimePerKiB{200};
// How many tokens the parser reads between two reads of the clock and the
// heap inside a chunk (a parse within limits only). A read takes well under
// a microsecond; a token of the costliest markup (deep nesting near the time
// limit) takes about one millisecond.
inline constexpr std::size_t kParseTokensPerLimitRead = 512;

// How a parse within limits cuts its input and how often it reads the
// limits: the constants above, smaller in tests.
struct ParseChunking {
    std::size_t firstBytes = kParseFirstChunkBytes;
    std::size_t leastBytes = kParseChunkBytes;
    std::size_t mostBytes = kParseChunkBytesMost;
    std::size_t tokensPerLimitRead = kParseTokensPerLimitRead;
};

// What a parse within limits may take; checked between chunks, and inside
// them every few hundred tokens.
struct ParseLimits {
    std::chrono::nanoseconds time = kPageParseTimeLimit;
    std::size_t memoryBytes = kPageParseMemoryLimitBytes;
};

// Why a parse within limits gave up.
enum class ParseGaveUp { Time, Memory };

// A parse within limits that gave up: why (for the caller to branch on), the
// same in words, and how many chunks the parser had been given.
struct ParseFailure {
    ParseGaveUp reason = ParseGaveUp::Time;
    std::string text;
    std::size_t chunks = 0;
};

class Document;
class Node;

// Elements to note while parsing: every element `accepts` takes as the tree
// builder inserts it, when its attributes are in cache. An element's name,
// namespace and attributes are final then (but those of the html and body
// elements, which a later start tag may add to); its place in the tree is
// not, so the test must not depend on it. Document::Noted gives them back.
struct ElementNote {
    std::string key;  // what the notes are asked for by
    bool (*accepts)(void* context, Node element) = nullptr;
    void* context = nullptr;
};

// How many steps up and along the tree checking the notes may take per
// element noted (see Document::Noted); past it the notes are not used.
inline constexpr std::size_t kNoteCheckStepsPerElement = 64;

enum class NodeKind { Document, Element, Text, Comment, Doctype };

// A non-owning handle on one node of a Document; valid while the Document lives.
// A default-constructed Node is "no node" and converts to false.
class Node {
  public:
    Node() = default;
    explicit Node(myhtml_tree_node* raw) : raw_(raw) {}

    explicit operator bool() const { return raw_ != nullptr; }
    bool operator==(const Node& other) const { return raw_ == other.raw_; }

    NodeKind Kind() const;
    bool IsElement() const { return Kind() == NodeKind::Element; }
    // Lower-case element name ("div", "h4", ...); empty for other kinds.
    std::string_view Name() const;
    // Data of a text or comment node; empty for other kinds.
    std::string_view Data() const;
    // Value of the first attribute with this (lower-case) name, if present.
    std::optional<std::string_view> Attr(std::string_view name) const;
    // True for an element in the HTML namespace; false for SVG and MathML
    // elements (whose names keep their mixed case) and for other kinds.
    bool IsHtmlElement() const;
    // True when both are elements with the same name in the same namespace.
    bool SameType(const Node& other) const;

    Node Parent() const;
    Node FirstChild() const;
    Node LastChild() const;
    Node NextSibling() const;
    Node PrevSibling() const;

    myhtml_tree_node* Raw() const { return raw_; }

  private:
    myhtml_tree_node* raw_ = nullptr;
};

// Owns the parser and the tree of one parsed document. Move-only.
class Document {
  public:
    // Parses bytes as UTF-8 (no character-set conversion; invalid bytes pass
    // through) by the HTML5 parsing algorithm with scripting enabled: CR LF
    // and a lone CR become LF first, and the content of the raw-text
    // elements (style, xmp, iframe, noembed, noframes, and noscript) is
    // their text as written, with no character reference decoded. Accepts
    // any input. Throws std::runtime_error only when the parser cannot
    // allocate its state.
    static Document Parse(std::string_view bytes);

    // What ParseWithin gives: the document, or why the parse gave up.
    using Limited = tl::expected<Document, ParseFailure>;

    // Parses like Parse, in chunks, giving up once parsing has taken longer
    // than limits.time, or more heap than limits.memoryBytes (the heap in use
    // now less that at the start, read after each chunk and every
    // kParseTokensPerLimitRead tokens). Throws like Parse.
    static Limited ParseWithin(std::string_view bytes, const ParseLimits& limits);
    // The same, with the chunks cut and the limits read as `chunking` says.
    static Limited ParseWithin(std::string_view bytes, const ParseLimits& limits,
                               const ParseChunking& chunking);
    // The same with the time limit alone.
    static Limited ParseWithin(std::string_view bytes, std::chrono::nanoseconds timeLimit);
    // The same, noting the elements `note` accepts.
    static Limited ParseWithin(std::string_view bytes, const ParseLimits& limits,
                               const ElementNote& note);
    // The same with every chunk of at least `chunkBytes` (and not growing;
    // tests split inputs finely).
    // The tree does not depend on the chunk size, but in a page without cut
    // points, which is cut anyway.
    static Limited ParseWithin(std::string_view bytes, std::chrono::nanoseconds timeLimit,
                               std::size_t chunkBytes);

    Document(Document&&) noexcept = default;
    Document& operator=(Document&&) noexcept = default;
    ~Document();

    Node Root() const;  // the document node
    // How many chunks the parser was given.
    std::size_t Chunks() const { return chunks_; }
    // The elements of the tree that the note named `key` accepted, in
    // document order, each once: every element of the tree it accepts. Null
    // without such a note, or when the notes cannot be told to be that
    // (an element noted was moved or taken out of the tree, or checking took
    // more than kNoteCheckStepsPerElement steps per element); the caller then
    // looks at every element. Valid as long as the document.
    const std::vector<Node>* Noted(std::string_view key) const;

  private:
    Document() = default;
    // The first chunk of at least `chunking.firstBytes`, the next growing up
    // to `chunking.mostBytes` while they parse quickly, and back to
    // `chunking.leastBytes` after one that did not.
    static Limited ParseInChunks(std::string_view bytes, const ParseLimits& limits,
                                 const ParseChunking& chunking, const ElementNote* note);

    // Declared in this order so that the tree is destroyed before its parser.
    ParserHandle parser_;
    TreeHandle tree_;
    std::size_t chunks_ = 0;
    std::string notedKey_;
    std::vector<Node> noted_;
    bool notedUsable_ = false;
};

}  // namespace html
