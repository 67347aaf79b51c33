// The presentation control node "keldo::prs::control": the remote control of
// playback. Its RPC properties and methods (through its own RPC manager)
// drive the playback manager, the folder scanner, the clock and the document
// store; as a sink of the clock it reports every tick as a property change.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/lyr/prs/adapter.h"
#include "keldo/lyr/prs/clock.h"
#include "keldo/lyr/prs/control_properties.h"
#include "keldo/lyr/prs/message_router.h"
#include "keldo/pb/controlmessages/v1/Events.pb.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/signals2/signal.hpp>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace keldo::lyr::prs
{

class Document_store;
class Folder_scanner;
class Playback_manager;

// The ISO 8601 extended form of a clock time: date, "T", time of day, and
// ".<microseconds>" when there is a fraction; "not-a-date-time",
// "-infinity" and "+infinity" for the special times.
std::string iso_extended_text(const boost::posix_time::ptime& time);

class Property_changed_emitter
{
  public:
    using Event = std::shared_ptr<const pb::controlmessages::v1::events::PropertyChangedEventMessage>;
    using Signal = boost::signals2::signal<void(const Event&), keldo::detail::Catching_combiner<void>>;

    Signal& property_changed_signal() { return signal_; }
    void emit(const Event& event) { signal_(event); }

  private:
    Signal signal_;
};

class Control : public Property_changed_emitter, public Sink_push<Clock_info>
{
  public:
    using Handler = void (Control::*)(const cmp::msg::Rpc_request&, cmp::msg::Rpc_response&);

    // Any empty collaborator throws keldo::Invalid_pointer. Registers the
    // properties and the methods.
    Control(std::shared_ptr<Document_store> documents, std::shared_ptr<Folder_scanner> scanner,
            std::shared_ptr<Playback_manager> playback, std::shared_ptr<Clock> clock);
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    // Receives type 9 and the control messages sent to its name. An empty
    // router throws keldo::Invalid_pointer, a node not owned by a shared
    // pointer std::bad_weak_ptr.
    void connect(const std::shared_ptr<msg::Message_router>& router);
    void attach(const std::shared_ptr<msg::Message_router>& router) { connect(router); }

    void on_message(const msg::Message_ptr& message);
    // A tick: "ticks", "playback_time" and "playback_speed" as one event.
    void push(Source_push<Clock_info>* source, const Clock_info& info) override;

    // The RPC handlers.
    void set_property(const cmp::msg::Rpc_request& request, cmp::msg::Rpc_response& response);
    void play(const cmp::msg::Rpc_request& request, cmp::msg::Rpc_response& response);
    void pause(const cmp::msg::Rpc_request& request, cmp::msg::Rpc_response& response);
    void run_action_method(const cmp::msg::Rpc_request& request, cmp::msg::Rpc_response& response);

    // One of the action words; another name does nothing.
    void run_action(const std::string& name, cmp::msg::Rpc_response& response);
    // The playback modes of the settings become the choices of "stream_mode".
    void apply_settings(const boost::property_tree::ptree& settings);
    // The periods of the recordings become the choices of
    // "playback_times_list", their first start the time that "play" starts at.
    void update_playback_times();
    // The categories of the sources become the choices of "mute_category"
    // and "unmute_category".
    void update_categories();

    // Binds the handler to the node and registers it under the name; a null
    // node throws keldo::Invalid_pointer before anything is registered.
    static void add_rpc_method(cmp::msg::Rpc_manager& manager, std::string name, Handler handler,
                               Control* control, cmp::msg::Rpc_method_info info);

    cmp::msg::Rpc_manager& rpc_manager() { return rpc_; }
    const Property_collection& collection(const std::string& id) const;
    boost::posix_time::ptime earliest_start() const;
    boost::posix_time::ptime latest_end() const;
    std::vector<std::string> mode_names() const;

  private:
    void handle_control(const msg::Message_ptr& message);
    void send_reset_notice();
    Property_collection& collection_of(const std::string& id);
    void emit_property(const std::string& key, const std::string& value);
    // The router and this node's receiver id, as connect left them.
    std::pair<std::shared_ptr<msg::Message_router>, msg::Message_router::Receiver_id> route() const;

    std::shared_ptr<Document_store> documents_;
    std::shared_ptr<Folder_scanner> scanner_;
    std::shared_ptr<Playback_manager> playback_;
    std::shared_ptr<Clock> clock_;
    cmp::msg::Rpc_manager rpc_;
    mutable std::mutex mutex_;
    boost::posix_time::ptime earliest_start_{boost::posix_time::pos_infin};
    boost::posix_time::ptime latest_end_{boost::posix_time::neg_infin};
    std::vector<std::string> mode_names_;
    std::unique_ptr<Property_collection> stream_mode_;
    std::unique_ptr<Property_collection> playback_times_;
    std::unique_ptr<Property_collection> mute_category_;
    std::unique_ptr<Property_collection> unmute_category_;
    std::shared_ptr<msg::Message_router> router_;
    msg::Message_router::Connection connection_;
};

} // namespace keldo::lyr::prs
