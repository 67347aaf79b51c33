// The presentation layer's link to the system it presents: its own REQ
// client of that system's control socket (CURVE when the machine's key
// folder is found), the catalogs it asks for when the layer starts, and the
// routing of remote procedure calls between the layer's System V2 node and
// the layer's parts.
#pragma once

#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/ext/zmq/zmq_client.h"
#include "keldo/log/refusal_log.h"
#include "keldo/lyr/msg/sys/message.h"
#include "keldo/lyr/prs/message_router.h"

#include <boost/signals2/connection.hpp>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <string>

namespace keldo::lyr::prs
{

// A text property whose allowed values are the choices, each with its
// display name and description (value -> {display name, description}). An
// empty map throws keldo::cmp::Bad_property_value_list.
std::unique_ptr<cmp::Property>
make_text_choice_property(Message_text display_name, Message_text description, std::string value,
                          const std::map<std::string, std::pair<std::string, std::string>>& choices);

class Gateway_node : public std::enable_shared_from_this<Gateway_node>
{
  public:
    using Client = ext::zmq::Zmq_client<lyr::msg::sys::Message_handle, keldo::msg::zmq::Safe_transcoder>;
    using Control_message = lyr::msg::sys::Message_handle;
    // Hands a System V2 message to the node of that name on the layer's bus.
    using Node_delivery = std::function<void(const lyr::msg::sys::Message_ptr&, const std::string&)>;
    // Sends a System V2 message back to its receiver (or to every node of its
    // type when it is a broadcast).
    using Reply_delivery = std::function<void(const lyr::msg::sys::Message_ptr&)>;
    // Whether the definition of the recipient's property says secret, as the
    // layer knows it (its own nodes, the presented pipeline); none when the
    // layer knows no definition of it.
    using Secret_check =
        std::function<std::optional<bool>(const std::string& recipient, const std::string& key)>;

    // "keldo::prs::gateway": its name on the router and on the layer's bus.
    static const std::string& node_name();
    static constexpr int default_reply_timeout_ms = 10000;

    // Must be owned by a std::shared_ptr.
    Gateway_node();
    ~Gateway_node();
    Gateway_node(const Gateway_node&) = delete;
    Gateway_node& operator=(const Gateway_node&) = delete;

    // A null router throws keldo::Invalid_pointer; a gateway without shared
    // owner std::bad_weak_ptr. Subscribes to every type.
    void attach(const std::shared_ptr<msg::Message_router>& router);
    void connect(const std::shared_ptr<msg::Message_router>& router) { attach(router); }

    // Where the key folder of the presented system is looked for: the
    // folder of the machine identifier (the system's announced hardware id)
    // below the machines folder ("machines" in the application's user-data
    // folder by default, as for the GUI's network client).
    void set_machines_folder(std::filesystem::path folder);
    void set_machine_identifier(std::string hardware_id);
    std::filesystem::path machines_folder() const;
    void set_reply_timeout(std::chrono::milliseconds timeout);
    void set_secret_check(Secret_check check);

    // Makes the default gateway to the url: CURVE with the machine's key
    // when its folder is found once; in the clear, with a log message and a
    // Warning, when it is not found; no client when it is found more than
    // once or the client cannot be made (logged).
    void create_client(const std::string& url);
    bool has_client() const;
    // Ends a round trip that waits for its reply and refuses later ones; the
    // layer calls it before it lets the gateway go.
    void close();

    void set_reply_delivery(Reply_delivery delivery);
    void set_node_delivery(Node_delivery delivery);

    // A System V2 message that reached the layer's node; only remote
    // procedure calls are handled.
    void handle_rpc_request(const lyr::msg::sys::Message_ptr& holder);
    // The router slot.
    void on_message(const msg::Message_ptr& message);
    // One request over the default gateway: the reply, or the request itself
    // when there is no client or no reply came in time (logged).
    Control_message request_default_gateway(const Control_message& request);

    bool log_traffic() const { return log_traffic_; }
    int monitor_events() const { return monitor_events_; }

  private:
    void start_sequence();
    void forward_to_node(const lyr::msg::sys::Message_ptr& holder, const std::string& recipient);
    void answer_locally(const lyr::msg::sys::Message_ptr& holder);
    void count_down_and_reply(const lyr::msg::sys::Message_ptr& holder);
    void trace(const std::string& sender, const std::string& target, const Control_message& message);
    void log(const std::string& header, const std::string& content);
    void apply_settings(const msg::Message& message);
    // Keeps which properties the definitions of an RPC answer call secret.
    void learn_definitions(const Control_message& message);
    // Traced values are masked unless a definition of the property (the
    // layer's, one learnt from an answer, the gateway's own) says it holds
    // no secret.
    bool masked(const std::string& recipient, const std::string& key);

    Node_delivery node_delivery_;
    Reply_delivery reply_delivery_;
    std::mutex delivery_mutex_;
    cmp::msg::Rpc_manager rpc_manager_;
    std::atomic<int> request_counter_{0};
    std::atomic<bool> log_traffic_{false};
    // The socket monitor's lines: a peer that connects and drops again and
    // again repeats them, so each event name is told a few times in a row,
    // then counted. Made before the client and its monitor slot, so it
    // outlives both.
    keldo::log::Refusal_log monitor_lines_{keldo::log::Severity::Debug, 10};
    mutable std::mutex mutex_;
    std::shared_ptr<Client> client_;
    // The client as close() may reach it while a round trip holds mutex_.
    std::mutex interrupt_mutex_;
    std::weak_ptr<Client> interruptible_;
    std::atomic<bool> closed_{false};
    boost::signals2::scoped_connection monitor_connection_;
    std::atomic<int> monitor_events_{0};
    mutable std::mutex settings_mutex_;
    std::filesystem::path machines_folder_;
    std::string machine_identifier_;
    std::chrono::milliseconds reply_timeout_{default_reply_timeout_ms};
    Secret_check secret_check_;
    // Recipient, then property key: whether its definition says secret.
    // Bounded in bytes: what comes beyond the bound is not learnt (and so
    // stays masked).
    static constexpr std::size_t learnt_bytes_bound = 256 * 1024;
    std::map<std::string, std::map<std::string, bool>> learnt_definitions_;
    std::size_t learnt_bytes_ = 0;
    std::shared_ptr<msg::Message_router> router_;
    msg::Message_router::Connection connection_;
};

} // namespace keldo::lyr::prs
