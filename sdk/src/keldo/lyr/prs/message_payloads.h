// The small payloads of the presentation layer's messages, each held by a
// shared pointer and never changed after it is sent.
#pragma once

#include <string>

namespace keldo::lyr::prs::msg
{

// A diagnostic (message type 8): the sending part's name, one line saying
// what the entry is, and its body.
struct PrsLog
{
    std::string from;
    std::string header;
    std::string content;
};

// The removal of an adapter (message type 11): the sender's name, the
// adapter's identifier, and the identifier of the adapter whose removal
// caused it (or the sender's own reason).
struct Unregister
{
    std::string from;
    std::string id;
    std::string by;
};

} // namespace keldo::lyr::prs::msg
