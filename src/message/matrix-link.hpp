#pragma once
// Recognition of links to Matrix users, rooms and events, in the two forms
// the Matrix specification defines: matrix: URIs and web permalinks.

#include <optional>
#include <string>
#include <string_view>

namespace message {

// The host of the Matrix specification's web permalinks, and the fixed
// beginning of every such link up to the "#/" that opens its fragment.
inline constexpr std::string_view kPermalinkHost = "matrix.to";
inline constexpr std::string_view PermalinkPrefix = "https://matrix.to/#/";

// The identifiers a Matrix link names, each with its sigil: '@' a user,
// '#' a room alias, '!' a room ID, '$' an event.
struct MatrixLink {
    std::string main;    // never empty, nor a sigil alone
    std::string second;  // a second identifier (normally the event); empty when absent
};

// Recognises `target` as
// - a matrix: URI (scheme compared case-insensitively) whose path is
//   "kind/id" or "kind/id/e/event": kind "u"/"user" (a user; a third and
//   fourth segment are disregarded), "r"/"room" (a room alias) or "roomid"
//   (a room ID), the event part "e" or "event"; or
// - a web permalink: a URL with an authority whose host, without userinfo
//   and port, ends with kPermalinkHost (case-insensitively), and whose
//   fragment up to any "?" is "/main" or "/main/second", each beginning
//   with one of the four sigils.
// Path segments and fragment parts are percent-decoded after splitting.
// Anything else, including a target of these schemes or hosts that breaks
// the rules (other counts, kinds or sigils, a missing identifier, a broken
// percent-escape), gives nullopt: an ordinary link.
std::optional<MatrixLink> ParseMatrixLink(std::string_view target);

}  // namespace message
