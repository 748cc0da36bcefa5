#pragma once
// One news item as it is posted: the room, and the texts its event is
// composed of.

#include <string>

namespace message {

struct Message {
    std::string room;     // the room ID
    std::string topic;    // the check's topic line
    std::string header;   // the item's title
    std::string content;  // the item's text
    std::string url;      // the item's link
};

}  // namespace message
