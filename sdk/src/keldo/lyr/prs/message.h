// The presentation layer's internal message: one payload of twelve kinds, the
// type the router routes it by, and the System V2 message that brought a
// request in. Messages are held by shared pointers and never changed once sent.
#pragma once

#include "keldo/lyr/msg/sys/message.h"
#include "keldo/lyr/prs/document.h"
#include "keldo/lyr/prs/message_payloads.h"
#include "keldo/pb/controlmessages/v1/OutputCatalog.pb.h"
#include "keldo/pb/controlmessages/v1/SystemCatalog.pb.h"

#include <boost/variant.hpp>

#include <memory>
#include <optional>
#include <string>

namespace keldo::lyr::prs
{

// The base of the layer's adapters: a runnable that owns a document.
class Adapter;

namespace msg
{

// A control message of the layer's pipes and of the connected systems.
using Control_message = lyr::msg::sys::Message_handle;

// The payload alternatives by index: 0 a command, 1 a control message, 2 an
// output catalog, 3 one output catalog entry, 4 a system catalog, 5 an
// adapter to run, 6 and 11 a document (one type at both indices; a document
// is stored at 11 and a typed get accepts either), 7 a log entry, 8
// settings, 9 a link edge, 10 an unregister.
using Payload =
    boost::variant<int, Control_message, std::shared_ptr<const pb::controlmessages::v1::OutputCatalog>,
                   std::shared_ptr<const pb::controlmessages::v1::OutputCatalogEntry>,
                   std::shared_ptr<const pb::controlmessages::v1::SystemCatalog>, std::shared_ptr<Adapter>,
                   Document, std::shared_ptr<const PrsLog>, std::shared_ptr<const Settings>,
                   std::shared_ptr<const Link_edge>, std::shared_ptr<const Unregister>, Document>;

// The message types, and the payload each carries.
namespace types
{
constexpr int command = 1;              // int
constexpr int control = 2;              // control message
constexpr int folder_catalog = 3;       // output catalog
constexpr int output_catalog_entry = 4; // output catalog entry
constexpr int system_catalog = 5;       // system catalog
constexpr int runnable = 6;             // adapter
constexpr int document = 7;             // document
constexpr int log = 8;                  // log entry
constexpr int settings = 9;             // settings
constexpr int link_edge = 10;           // link edge
constexpr int unregister = 11;          // unregister
constexpr int resources_changed = 12;   // the resource document
} // namespace types

// The commands of type-1 messages.
namespace commands
{
constexpr int stop = 1;    // receivers drop their state
constexpr int rebuild = 2; // the layer rebuilds its managers
constexpr int created = 3; // sent once by the GUI after the layer is made
constexpr int start = 7;   // sent after every rebuild
} // namespace commands

struct Message
{
    Payload data = 0;
    int type = 0;
    // The MessageType of a carried control message, where the sender sets it.
    std::optional<int> control_type;
    std::optional<std::string> label;
    bool flag = false;
    // The System V2 message of a request; its reply goes back through it.
    std::optional<lyr::msg::sys::Message_ptr> request;

    // Stores the log entry as the payload: assigned in place over a log
    // entry held already, otherwise after the old payload is destroyed.
    void set_payload(std::shared_ptr<PrsLog> log);
};

using Message_ptr = std::shared_ptr<const Message>;

// A new message in one allocation: payload int 0, type 0.
std::shared_ptr<Message> make_message();
// A new message of the type with the payload.
std::shared_ptr<Message> make_message(int type, Payload data);
// A new log entry with three empty texts, in one allocation.
std::shared_ptr<PrsLog> make_prs_log();
// A type-8 message of a log entry.
std::shared_ptr<Message> make_log_message(std::string from, std::string header, std::string content);

// The payload as the type; another alternative throws boost::bad_get.
template <typename T> const T& payload(const Message& message)
{
    return boost::get<T>(message.data);
}

} // namespace msg
} // namespace keldo::lyr::prs
