#pragma once
// The compiled form of a selector list, shared by the selector parser, which
// builds it, and the matcher, which runs it against a document.

#include <cstdint>
#include <string>
#include <vector>

namespace selector {
namespace detail {

enum class AttrOp { Exists, Equals, Includes, DashMatch, Prefix, Suffix, Substring };

// The attributes that an element's facts hold (see element-facts.hpp).
enum class FactName { None, Class, Id };

enum class Pseudo {
    FirstChild,
    LastChild,
    OnlyChild,
    FirstOfType,
    LastOfType,
    OnlyOfType,
    NthChild,
    NthLastChild,
    NthOfType,
    NthLastOfType,
    Empty,
    Root,
};

// One simple selector; classes and ids are kept as the attribute tests
// [class~=v] and [id=v], which is what they mean.
struct Simple {
    enum class Kind { Universal, Type, Attribute, Pseudo };
    Kind kind = Kind::Universal;
    bool negated = false;   // inside :not()
    std::string name;       // element or attribute name as written
    std::string lowerName;  // the same in ASCII lower case, for HTML elements
    AttrOp op = AttrOp::Exists;
    std::string value;
    bool valueIsWord = false;  // `value` is not empty and holds no white space
    // Which attribute of the facts an attribute selector reads: on HTML
    // elements (by `lowerName`) and on others (by `name`).
    FactName htmlFact = FactName::None, otherFact = FactName::None;
    // The class test .word (or [class~=word]) on every element, whatever
    // its namespace: the most common test of all, taken on a short path.
    bool isClassWord = false;
    Pseudo pseudo = Pseudo::Root;
    std::int64_t a = 0, b = 0;  // an+b of the :nth-*() forms
};

using Compound = std::vector<Simple>;

enum class Combinator { Descendant, Child, Adjacent, Sibling };

// One complex selector, stored right to left: compounds[0] is the subject and
// combinators[i] joins compounds[i] to compounds[i + 1] on its left.
struct Complex {
    std::vector<Compound> compounds;
    std::vector<Combinator> combinators;
    std::vector<int> memoSlots;  // per combinator: its cache for " " and "~", else -1
};

struct Program {
    std::string source;
    std::vector<Complex> list;
    int slotCount = 0;
};

// White space as CSS defines it.
inline bool IsWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

}  // namespace detail
}  // namespace selector
