// The small payloads of the presentation layer's messages, each held by a
// shared pointer and never changed after it is sent.
#pragma once

#include "keldo/lyr/prs/document.h"

#include <boost/property_tree/ptree.hpp>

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

// A link to make (message type 10): the sender's name, and the documents of
// the source endpoint and of the sink endpoint to connect it to.
struct Link_edge
{
    std::string name;
    Document from;
    Document to;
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

// The presentation settings as they were when sent (message type 9).
struct Settings
{
    boost::property_tree::ptree tree;
};

} // namespace keldo::lyr::prs::msg
