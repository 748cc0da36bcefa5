// Document and Node over the HTML5 parser: the parse in chunks within its limits,
// and where its readings are corrected to the standard's.
#include "modules/html/html.hpp"

// myhtml.h together with tree.h gives access to the tree's flags (needed to
// switch scripting on); api.h would clash with these two.
#include <mycore/incoming.h>
#include <myhtml/myhtml.h>
#include <myhtml/tree.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "modules/html/heap-in-use.hpp"
#include "modules/html/html-input.hpp"
#include "modules/html/html-references.hpp"
#include "modules/html/html-shared-white-space.hpp"
#include "modules/html/html-spent-tokens.hpp"
#include "modules/html/noted-elements.hpp"

namespace html {

NodeKind Node::Kind() const {
    switch (raw_->tag_id) {
        case MyHTML_TAG__TEXT:
            return NodeKind::Text;
        case MyHTML_TAG__COMMENT:
            return NodeKind::Comment;
        case MyHTML_TAG__DOCTYPE:
            return NodeKind::Doctype;
        case MyHTML_TAG__UNDEF:
            return NodeKind::Document;
        default:
            return NodeKind::Element;
    }
}

std::string_view Node::Name() const {
    if (Kind() != NodeKind::Element) return {};
    size_t len = 0;
    const char* name = myhtml_tag_name_by_id(raw_->tree, myhtml_node_tag_id(raw_), &len);
    return name ? std::string_view(name, len) : std::string_view();
}

std::string_view Node::Data() const {
    auto kind = Kind();
    if (kind != NodeKind::Text && kind != NodeKind::Comment) return {};
    size_t len = 0;
    const char* text = myhtml_node_text(raw_, &len);
    return text ? std::string_view(text, len) : std::string_view();
}

std::optional<std::string_view> Node::Attr(std::string_view name) const {
    for (auto* attr = myhtml_node_attribute_first(raw_); attr; attr = myhtml_attribute_next(attr)) {
        size_t keyLen = 0;
        const char* key = myhtml_attribute_key(attr, &keyLen);
        if (key && std::string_view(key, keyLen) == name) {
            size_t valueLen = 0;
            const char* value = myhtml_attribute_value(attr, &valueLen);
            return value ? std::string_view(value, valueLen) : std::string_view();
        }
    }
    return std::nullopt;
}

bool Node::IsHtmlElement() const {
    return Kind() == NodeKind::Element && myhtml_node_namespace(raw_) == MyHTML_NAMESPACE_HTML;
}

bool Node::SameType(const Node& other) const {
    return Kind() == NodeKind::Element && other.Kind() == NodeKind::Element &&
           myhtml_node_tag_id(raw_) == myhtml_node_tag_id(other.raw_) &&
           myhtml_node_namespace(raw_) == myhtml_node_namespace(other.raw_);
}

Node Node::Parent() const { return Node(myhtml_node_parent(raw_)); }
Node Node::FirstChild() const { return Node(myhtml_node_child(raw_)); }
Node Node::LastChild() const { return Node(myhtml_node_last_child(raw_)); }
Node Node::NextSibling() const { return Node(myhtml_node_next(raw_)); }
Node Node::PrevSibling() const { return Node(myhtml_node_prev(raw_)); }

void DestroyParser(myhtml* parser) noexcept { myhtml_destroy(parser); }
void DestroyTree(myhtml_tree* tree) noexcept { myhtml_tree_destroy(tree); }

Document::~Document() = default;

namespace {

// The elements whose content the tokenizer reads as raw text (the RAWTEXT
// state, with scripting enabled). The parser decodes character references
// in them; by the standard their text is taken as written. script (script
// data) and plaintext come out right already; textarea and title are
// RCDATA, where references are decoded.
bool IsRawTextElement(const myhtml_tree_node_t* node) {
    if (node->ns != MyHTML_NAMESPACE_HTML) return false;
    switch (node->tag_id) {
        case MyHTML_TAG_STYLE:
        case MyHTML_TAG_XMP:
        case MyHTML_TAG_IFRAME:
        case MyHTML_TAG_NOEMBED:
        case MyHTML_TAG_NOFRAMES:
        case MyHTML_TAG_NOSCRIPT:
            return true;
        default:
            return false;
    }
}

// Gives the one text child of each of `elements` (the raw-text elements the
// tree builder inserted) the text between the end of its start tag and its
// end tag, read from the input. An element may be met twice (inserted again
// when moved); reading it again gives the same text.
void RestoreRawText(const std::vector<myhtml_tree_node_t*>& elements, std::string_view input) {
    for (myhtml_tree_node_t* node : elements) {
        myhtml_tree_node_t* text = myhtml_node_child(node);
        if (!text || myhtml_node_next(text) || myhtml_node_tag_id(text) != MyHTML_TAG__TEXT)
            continue;
        // The position of the tag's name is exact; that of the whole tag is
        // not always set when the tag follows a chunk boundary.
        myhtml_position_t name = myhtml_node_raw_position(node);
        std::size_t begin = name.length > 0 && name.begin + name.length <= input.size()
                                ? StartTagEnd(input, name.begin + name.length)
                                : std::string_view::npos;
        if (begin == std::string_view::npos) continue;
        size_t nameLength = 0;
        const char* lower = myhtml_tag_name_by_id(node->tree, node->tag_id, &nameLength);
        std::size_t end = RawTextEnd(input, begin, std::string_view(lower, nameLength));
        std::string raw = RawTextCharacters(input.substr(begin, end - begin));
        if (!raw.empty() && !myhtml_node_text_set(text, raw.data(), raw.size(), MyENCODING_UTF_8))
            throw std::runtime_error("html: cannot store raw text");
    }
}

// After a plaintext start tag the tokenizer reads all the rest as text, but
// across a chunk it falls back to the data state. The element, once open,
// stays on the stack of open elements to the end (formatting elements may be
// reopened above it), so that shows where to resume. Returns whether it did.
bool KeepPlainText(myhtml_tree_t* tree) {
    const myhtml_tree_list_t* open = tree->open_elements;
    for (std::size_t i = 0; open && i < open->length; ++i) {
        const myhtml_tree_node_t* node = open->list[i];
        if (node->tag_id == MyHTML_TAG_PLAINTEXT && node->ns == MyHTML_NAMESPACE_HTML) {
            tree->state = MyHTML_TOKENIZER_STATE_PLAINTEXT;
            return true;
        }
    }
    return false;
}

// Where a text token that begins with white space comes before the body
// (up to the "in head" insertion mode), the parser splits the white space
// off: it drops it (before the document element) or inserts it on its own
// (in head), and moves the start of the token's string past it. It leaves
// the string's capacity as it was, though, now counting bytes past the end
// of its block, so a later text merged into the same text node ("  p</l>q")
// was written over the next block of the parser's string memory. Stating
// the capacity smaller by that white space beforehand keeps it right after
// the move; where no move follows, a smaller capacity only makes a later
// merge allocate a new block sooner. The tree does not change.
void* KeepCapacityOfSplitText(myhtml_tree_t* tree, myhtml_token_node_t* token, void* context) {
    switch (tree->insert_mode) {
        case MyHTML_INSERTION_MODE_INITIAL:
        case MyHTML_INSERTION_MODE_BEFORE_HTML:
        case MyHTML_INSERTION_MODE_BEFORE_HEAD:
        case MyHTML_INSERTION_MODE_IN_HEAD:
            break;
        default:
            return context;
    }
    if (token->tag_id != MyHTML_TAG__TEXT || (token->type & MyHTML_TOKEN_TYPE_WHITESPACE) != 0)
        return context;
    mycore_string_t& text = token->str;
    std::size_t space = 0;
    while (space < text.length &&
           std::string_view(" \t\n\f\r").find(text.data[space]) != std::string_view::npos)
        ++space;
    if (space > 0 && space < text.length && space < text.size) text.size -= space;
    return context;
}

void* CorrectToken(myhtml_tree_t* tree, myhtml_token_node_t* token, void* context);
struct TokenWatch;
void ReadLimits(myhtml_tree_t* tree, TokenWatch& watch);

void NodeInserted(myhtml_tree_t* tree, myhtml_tree_node_t* node, void* context);

// What every token goes through before the tree builder takes it, and what
// every node it inserts is shown to, for as long as this lives.
struct TokenPass {
    explicit TokenPass(myhtml_tree_t* parsed)
        : tree(parsed), spent(parsed), whiteSpace(parsed, IsRawTextElement) {
        myhtml_callback_after_token_done_set(tree, CorrectToken, this);
        myhtml_callback_tree_node_insert_set(tree, NodeInserted, this);
    }
    ~TokenPass() {
        myhtml_callback_after_token_done_set(tree, nullptr, nullptr);
        myhtml_callback_tree_node_insert_set(tree, nullptr, nullptr);
    }
    TokenPass(const TokenPass&) = delete;
    TokenPass& operator=(const TokenPass&) = delete;

    myhtml_tree_t* tree;
    SpentTokens spent;
    SharedWhiteSpace whiteSpace;
    // The raw-text elements inserted, noted while their records are in
    // cache, so that their text is restored without a walk over the tree.
    std::vector<myhtml_tree_node_t*> rawText;
    const ElementNote* note = nullptr;      // the caller's elements to note, if any
    std::vector<Node> noted;                // the elements it accepted
    const ReferenceMarks* marks = nullptr;  // where the page holds "&" or NUL, if it does
    RecentNames recentNames;                // the references it named last
    TokenWatch* watch = nullptr;            // the limits read between tokens, if any
};

// Every token, before the tree builder takes it: the token before it given
// back when spent, the white space inserted for that one sharing records,
// its characters as the standard reads them, its capacity kept right where
// the white space before the body is split off, and, in a parse within
// limits, the limits read every few tokens.
void* CorrectToken(myhtml_tree_t* tree, myhtml_token_node_t* token, void* context) {
    auto* pass = static_cast<TokenPass*>(context);
    pass->spent.Next(token);
    pass->whiteSpace.Next();
    if (pass->marks && HoldsCharactersToReadAgain(token, *pass->marks))
        ReadCharactersAgain(tree, token, *pass->marks, pass->recentNames);
    KeepCapacityOfSplitText(tree, token, nullptr);
    if (pass->watch) ReadLimits(tree, *pass->watch);
    return context;
}

// Every node the tree builder inserts, also every one it moves: whether it
// keeps the token before it, whether the white space before it may share a
// record, and whether it is a raw-text element.
void NodeInserted(myhtml_tree_t*, myhtml_tree_node_t* node, void* context) {
    auto* pass = static_cast<TokenPass*>(context);
    pass->spent.Inserted(node);
    pass->whiteSpace.Inserted(node);
    if (IsRawTextElement(node)) pass->rawText.push_back(node);
    if (pass->note && Node(node).IsElement() &&
        pass->note->accepts(pass->note->context, Node(node)))
        pass->noted.emplace_back(node);
}

// Whether `noted` is every element of the tree below `root` that `note`
// accepts, in document order, each once. Elements are noted as they are
// inserted, with the attributes they will keep; but a start tag of html or
// body after the element exists adds its attributes to it, so those two are
// asked again.
bool NotesHoldForTheTree(const ElementNote& note, const std::vector<Node>& noted, Node root) {
    if (!InDocumentOrder(noted, root, kNoteCheckStepsPerElement * (noted.size() + 1))) return false;
    auto heldByNotes = [&](Node element) {
        return !note.accepts(note.context, element) ||
               std::find(noted.begin(), noted.end(), element) != noted.end();
    };
    for (Node top = root.FirstChild(); top; top = top.NextSibling()) {
        if (myhtml_node_tag_id(top.Raw()) != MyHTML_TAG_HTML) continue;
        if (!heldByNotes(top)) return false;
        for (Node child = top.FirstChild(); child; child = child.NextSibling())
            if (myhtml_node_tag_id(child.Raw()) == MyHTML_TAG_BODY && !heldByNotes(child))
                return false;
    }
    return true;
}

// At the end of the input, a "<!" whose look-ahead runs past the end is read
// as a bogus comment by a routine that takes the comment's position in the
// whole input as a position in the last chunk. Presenting the whole input as
// the last chunk makes the two the same; every chunk is a slice of it.
void LetLastChunkSpanTheInput(myhtml_tree_t* tree, std::string_view input) {
    if (tree->state != MyHTML_TOKENIZER_STATE_MARKUP_DECLARATION_OPEN || !tree->incoming_buf)
        return;
    mycore_incoming_buffer_t* last = tree->incoming_buf;
    last->data = input.data();
    last->offset = 0;
    last->size = input.size();
    last->length = input.size();
    tree->global_offset = input.size();
}

// When the input ends inside a tag (its name, an attribute, or after its
// "/"), the standard drops the unfinished tag; the parser would insert it as
// an element, or its name as text. When it ends right after a "<", the
// standard keeps the "<" as text; the parser would read the text before it
// as a tag's name. Called after the last chunk: it takes the tokenizer back
// to the data state, with the token the tag was being read into emptied (no
// name, no attributes, not an end tag, starting at the end of the input),
// or with the "<" left at the end of the text token, so that the end of the
// input finishes either as it finishes text.
void DropUnfinishedTag(myhtml_tree_t* tree) {
    myhtml_token_node_t* token = tree->current_token_node;
    switch (tree->state) {
        case MyHTML_TOKENIZER_STATE_TAG_OPEN:
            // The "<" is text, and so not white space.
            token->type =
                static_cast<myhtml_token_type>(token->type & ~MyHTML_TOKEN_TYPE_WHITESPACE);
            break;
        case MyHTML_TOKENIZER_STATE_TAG_NAME:
        case MyHTML_TOKENIZER_STATE_BEFORE_ATTRIBUTE_NAME:
        case MyHTML_TOKENIZER_STATE_ATTRIBUTE_NAME:
        case MyHTML_TOKENIZER_STATE_AFTER_ATTRIBUTE_NAME:
        case MyHTML_TOKENIZER_STATE_BEFORE_ATTRIBUTE_VALUE:
        case MyHTML_TOKENIZER_STATE_ATTRIBUTE_VALUE_DOUBLE_QUOTED:
        case MyHTML_TOKENIZER_STATE_ATTRIBUTE_VALUE_SINGLE_QUOTED:
        case MyHTML_TOKENIZER_STATE_ATTRIBUTE_VALUE_UNQUOTED:
        case MyHTML_TOKENIZER_STATE_CHARACTER_REFERENCE_IN_ATTRIBUTE_VALUE:
        case MyHTML_TOKENIZER_STATE_AFTER_ATTRIBUTE_VALUE_QUOTED:
        case MyHTML_TOKENIZER_STATE_SELF_CLOSING_START_TAG:
            token->tag_id = MyHTML_TAG__UNDEF;
            token->type = MyHTML_TOKEN_TYPE_OPEN;
            token->raw_begin = tree->global_offset;  // the length of the whole input
            token->raw_length = 0;
            token->attr_first = nullptr;
            token->attr_last = nullptr;
            break;
        default:
            return;
    }
    tree->state = MyHTML_TOKENIZER_STATE_DATA;
}

// The parser keeps a list of the chunks it was given and looks positions up
// in it from the first chunk on, for every token it turns into a string: the
// work of a token grows with the number of chunks before it, and that of a
// page with the square of its chunks. The chunks are adjacent slices of one
// input, so the one just parsed is joined to the first, as if the input so
// far had come in one piece; the list then never holds more than two.
void JoinChunkToFirst(myhtml_tree_t* tree) {
    mycore_incoming_buffer_t* first = tree->incoming_buf_first;
    mycore_incoming_buffer_t* last = tree->incoming_buf;
    if (!first || !last || first == last || last->prev != first ||
        first->data + first->size != last->data)
        return;
    first->size += last->size;
    first->length = first->size;
    first->next = nullptr;
    tree->incoming_buf = first;
}

}  // namespace

namespace {

using Clock = std::chrono::steady_clock;

constexpr ParseLimits kNoLimits{std::chrono::nanoseconds::max(), SIZE_MAX};

// The limits of one parse, read between chunks and, through the token
// callback, inside them.
struct LimitWatch {
    Clock::time_point started;
    std::chrono::nanoseconds timeLimit;
    bool memoryLimited;  // the heap is read only when there is a limit
    std::size_t heapAtStart;
    std::size_t memoryBytes;

    bool TimeIsUp(Clock::time_point now) const { return now - started >= timeLimit; }
    bool TooLarge() const {
        if (!memoryLimited) return false;
        const std::size_t now = html::BytesInUse();
        return now > heapAtStart && now - heapAtStart > memoryBytes;
    }
};

// What a parse within limits adds to every token (see CorrectToken): every
// `tokensPerRead` tokens, the clock and the heap are read. Once either limit
// is passed the tree builder is switched off: the tokenizer reads the rest of
// the chunk alone (it sets its own next state after each token, so it cannot
// be made to skip the rest), at a fraction of the work of costly markup and
// about 100 bytes of heap a token, and the parse gives up after the chunk.
struct TokenWatch {
    const LimitWatch* limits;
    std::size_t tokensPerRead;
    std::size_t tokensLeft;
    std::optional<ParseGaveUp> gaveUp;
};

void ReadLimits(myhtml_tree_t* tree, TokenWatch& watch) {
    if (watch.gaveUp || --watch.tokensLeft != 0) return;
    watch.tokensLeft = watch.tokensPerRead;
    if (watch.limits->TimeIsUp(Clock::now()))
        watch.gaveUp = ParseGaveUp::Time;
    else if (watch.limits->TooLarge())
        watch.gaveUp = ParseGaveUp::Memory;
    if (watch.gaveUp)
        myhtml_tree_parse_flags_set(
            tree, static_cast<myhtml_tree_parse_flags_t>(
                      myhtml_tree_parse_flags(tree) | MyHTML_TREE_PARSE_FLAGS_WITHOUT_BUILD_TREE));
}

// A parse that gave up, after `chunks` chunks.
tl::unexpected<ParseFailure> GaveUp(ParseGaveUp reason, std::size_t chunks) {
    return tl::unexpected(ParseFailure{reason,
                                       reason == ParseGaveUp::Memory
                                           ? "the parse took more memory than its limit"
                                           : "the parse took longer than its time limit",
                                       chunks});
}

}  // namespace

Document Document::Parse(std::string_view bytes) {
    return std::move(*ParseInChunks(bytes, kNoLimits, ParseChunking{}, nullptr));
}

Document::Limited Document::ParseWithin(std::string_view bytes, const ParseLimits& limits) {
    return ParseInChunks(bytes, limits, ParseChunking{}, nullptr);
}

Document::Limited Document::ParseWithin(std::string_view bytes, const ParseLimits& limits,
                                        const ParseChunking& chunking) {
    return ParseInChunks(bytes, limits, chunking, nullptr);
}

Document::Limited Document::ParseWithin(std::string_view bytes, const ParseLimits& limits,
                                        const ElementNote& note) {
    return ParseInChunks(bytes, limits, ParseChunking{}, &note);
}

Document::Limited Document::ParseWithin(std::string_view bytes,
                                        std::chrono::nanoseconds timeLimit) {
    return ParseInChunks(bytes, {timeLimit, SIZE_MAX}, ParseChunking{}, nullptr);
}

Document::Limited Document::ParseWithin(std::string_view bytes, std::chrono::nanoseconds timeLimit,
                                        std::size_t chunkBytes) {
    const ParseChunking fixed{chunkBytes, chunkBytes, chunkBytes, kParseTokensPerLimitRead};
    return ParseInChunks(bytes, {timeLimit, SIZE_MAX}, fixed, nullptr);
}

Document::Limited Document::ParseInChunks(std::string_view bytes, const ParseLimits& limits,
                                          const ParseChunking& chunking, const ElementNote* note) {
    const bool timeLimited = limits.time != std::chrono::nanoseconds::max();
    const bool memoryLimited = limits.memoryBytes != SIZE_MAX;
    const LimitWatch watch{Clock::now(), limits.time, memoryLimited,
                           memoryLimited ? html::BytesInUse() : 0, limits.memoryBytes};
    Document doc;
    doc.parser_.reset(myhtml_create());
    if (!doc.parser_ ||
        myhtml_init(doc.parser_.get(), MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0) != MyCORE_STATUS_OK)
        throw std::runtime_error("html: cannot create the parser");
    doc.tree_.reset(myhtml_tree_create());
    if (!doc.tree_ || myhtml_tree_init(doc.tree_.get(), doc.parser_.get()) != MyCORE_STATUS_OK)
        throw std::runtime_error("html: cannot create the document tree");
    myhtml_tree_t* tree = doc.tree_.get();
    tree->flags = static_cast<myhtml_tree_flags>(tree->flags | MyHTML_TREE_FLAGS_SCRIPT);
    myhtml_encoding_set(tree, MyENCODING_UTF_8);
    TokenPass pass(tree);
    pass.note = note;

    // The parser keeps pointers into every chunk until parsing ends, and the
    // positions it records index this text.
    std::string normalised;
    const std::string_view input =
        NormaliseLineEnds(bytes.data() ? bytes : std::string_view(""), normalised);
    // A page without "&" or NUL has no characters to read again.
    const ReferenceMarks marks(input);
    if (!marks.None()) pass.marks = &marks;
    // Without limits nothing reads the clock or the heap, so that a parse
    // does the same work every time.
    const std::size_t tokensPerRead = std::max<std::size_t>(chunking.tokensPerLimitRead, 1);
    TokenWatch tokens{&watch, tokensPerRead, tokensPerRead, std::nullopt};
    if (timeLimited || memoryLimited) pass.watch = &tokens;
    std::size_t begin = 0;
    bool plainText = false;
    std::size_t chunkBytes = chunking.firstBytes;
    std::size_t chunks = 0;
    auto chunkStarted = watch.started;
    std::size_t lastBytes = 0;  // the length of the chunk parsed last
    do {
        // Time is read between chunks, and inside them from the first one.
        // Without a limit the chunks simply grow, so that the same bytes
        // are always cut at the same points.
        if (begin > 0 && !timeLimited) {
            chunkBytes = std::min(chunkBytes * 2, chunking.mostBytes);
        } else if (begin > 0) {
            const auto now = Clock::now();
            if (watch.TimeIsUp(now)) return GaveUp(ParseGaveUp::Time, chunks);
            const auto quick = kParseQuickTimePerKiB * static_cast<long>(lastBytes) / 1024;
            chunkBytes = now - chunkStarted <= quick ? std::min(chunkBytes * 2, chunking.mostBytes)
                                                     : chunking.leastBytes;
            chunkStarted = now;
        }
        std::size_t end = NextChunkEnd(input, begin, chunkBytes);
        // An empty input still yields the implied html, head and body elements.
        if (myhtml_parse_chunk(tree, input.data() + begin, end - begin) != MyCORE_STATUS_OK)
            throw std::runtime_error("html: parsing failed");
        ++chunks;
        // What the chunk took is released with the document on the way out.
        if (tokens.gaveUp) return GaveUp(*tokens.gaveUp, chunks);
        JoinChunkToFirst(tree);
        if (plainText)
            tree->state = MyHTML_TOKENIZER_STATE_PLAINTEXT;
        else
            plainText = KeepPlainText(tree);
        if (watch.TooLarge()) return GaveUp(ParseGaveUp::Memory, chunks);
        lastBytes = end - begin;
        begin = end;
    } while (begin < input.size());
    // The end of the input finishes the tokens in hand: the limits are not
    // read again.
    pass.watch = nullptr;
    DropUnfinishedTag(tree);
    LetLastChunkSpanTheInput(tree, input);
    if (myhtml_parse_chunk_end(tree) != MyCORE_STATUS_OK)
        throw std::runtime_error("html: parsing failed");
    pass.whiteSpace.Next();
    RestoreRawText(pass.rawText, input);
    doc.chunks_ = chunks;
    if (note) {
        doc.notedKey_ = note->key;
        doc.notedUsable_ = NotesHoldForTheTree(*note, pass.noted, doc.Root());
        if (doc.notedUsable_) doc.noted_ = std::move(pass.noted);
    }
    return doc;
}

const std::vector<Node>* Document::Noted(std::string_view key) const {
    return notedUsable_ && key == notedKey_ ? &noted_ : nullptr;
}

Node Document::Root() const { return Node(myhtml_tree_get_document(tree_.get())); }

}  // namespace html
