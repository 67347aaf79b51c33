#include "keldo/lyr/prs/control.h"

#include "keldo/exception.h"
#include "keldo/log/log_stream.h"
#include "keldo/lyr/prs/document_store.h"
#include "keldo/lyr/prs/folder_scanner.h"
#include "keldo/lyr/prs/message.h"
#include "keldo/lyr/prs/part_names.h"
#include "keldo/lyr/prs/playback_manager.h"
#include "keldo/lyr/prs/property_changed_event.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/util/local_time_reader.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include <chrono>
#include <iostream>
#include <set>
#include <stdexcept>
#include <thread>

namespace keldo::lyr::prs
{

namespace pt = boost::posix_time;
namespace v1 = pb::controlmessages::v1;
namespace vocabulary = control_vocabulary;

namespace
{
constexpr char playback_time_format[] = "%Y-%m-%dT%H:%M:%s%ZP";

// The reset flag of the control message being handled on this thread: the
// "reset" action sets it, and only the handling it belongs to sends the notice.
thread_local bool* current_reset_flag = nullptr;

Message_text text(const std::string& value)
{
    return Message_text(value, false);
}

std::unique_ptr<cmp::Property> make_text_property(const char* display_name, const char* description,
                                                  const std::string& value)
{
    return std::make_unique<cmp::Property>(display_name, description, cmp::Property_value(value),
                                           cmp::Property_value_range(), cmp::Property_dependencies(),
                                           cmp::Property_attributes(), cmp::Property_attributes(),
                                           cmp::Property::single);
}

std::unique_ptr<cmp::Property> make_action_property()
{
    cmp::Property_value_list actions;
    for (const char* word : vocabulary::action_words)
        actions.add(cmp::Property_value(std::string(word)), word, word);
    return std::make_unique<cmp::Property>("Action", "Some action",
                                           cmp::Property_value(std::string(vocabulary::action_words[0])),
                                           std::move(actions), cmp::Property_dependencies(),
                                           cmp::Property_attributes(), cmp::Property_attributes(),
                                           cmp::Property::single);
}

// Splits at the separator, runs of it counting as one.
std::vector<std::string> split_compressed(const std::string& value, const char* separator)
{
    std::vector<std::string> parts;
    boost::algorithm::split(parts, value, boost::algorithm::is_any_of(separator),
                            boost::algorithm::token_compress_on);
    return parts;
}

pt::ptime parse_playback_time(const std::string& value)
{
    const auto reader = util::make_local_time_reader(playback_time_format);
    const auto parsed = util::read_local_time(*reader, value);
    if (parsed.is_special())
        return pt::ptime(pt::not_a_date_time);
    return parsed.local_time();
}

template <typename T> void require(const std::shared_ptr<T>& pointer)
{
    if (!pointer)
        throw Invalid_pointer();
}
} // namespace

std::string iso_extended_text(const pt::ptime& time)
{
    if (time.is_not_a_date_time())
        return "not-a-date-time";
    if (time.is_neg_infinity())
        return "-infinity";
    if (time.is_pos_infinity())
        return "+infinity";
    return pt::to_iso_extended_string(time);
}

Control::Control(std::shared_ptr<Document_store> documents, std::shared_ptr<Folder_scanner> scanner,
                 std::shared_ptr<Playback_manager> playback, std::shared_ptr<Clock> clock)
    : documents_(std::move(documents)), scanner_(std::move(scanner)), playback_(std::move(playback)),
      clock_(std::move(clock)), rpc_(part_names::control),
      stream_mode_(make_dynamic_choice_description(vocabulary::stream_mode, "Stream Mode",
                                                   "Set the player into a mode.")),
      playback_times_(make_dynamic_choice_description(vocabulary::playback_times_list, "Playback times.",
                                                      "Lists the available playback times.")),
      mute_category_(make_dynamic_choice_description(vocabulary::mute_category, "Mute category.",
                                                     "Mute a specific category.")),
      unmute_category_(make_dynamic_choice_description(vocabulary::unmute_category, "Unmute category.",
                                                       "Unmute a specific category."))
{
    require(documents_);
    require(scanner_);
    require(playback_);
    require(clock_);

    rpc_.add_property(vocabulary::action, make_action_property());
    rpc_.add_property(vocabulary::add_playback_path,
                      make_directory_property("Playback folder", "The base folder which contains all the recordings.",
                                              std::filesystem::path()));
    rpc_.add_property(vocabulary::playback_time,
                      make_text_property("Set the playback time.", "Sets the current playback time.", ""));
    playback_times_->register_with(rpc_);
    rpc_.add_property(vocabulary::add_playback_time_msec,
                      make_int_property("Add msecs.", "Add x miliseconds to the playback time.", 200));
    rpc_.add_property(vocabulary::playback_speed,
                      make_text_property("Playback speed", "Set the current playback speed.", "0/1"));
    stream_mode_->register_with(rpc_);
    mute_category_->register_with(rpc_);
    unmute_category_->register_with(rpc_);
    rpc_.add_property(vocabulary::link_documents,
                      make_text_property("Link documents", "Create a link between the two documents.",
                                         "document-source,document-sink"));

    rpc_.add_property_face(cmp::msg::base_property_ids(), {}, cmp::msg::Rpc_get_method::none);
    rpc_.add_method([this](const cmp::msg::Rpc_request& request, cmp::msg::Rpc_response& response)
                    { set_property(request, response); },
                    cmp::msg::Rpc_manager::set_property_value_method_info());
    add_rpc_method(rpc_, "play", &Control::play, this,
                   {"Play", "Starts the clock and set playback time if not set.", {}});
    add_rpc_method(rpc_, "pause", &Control::pause, this, {"Pause", "Stops the clock.", {}});
    for (const char* word : vocabulary::action_words)
        add_rpc_method(rpc_, word, &Control::run_action_method, this, {text(word), "Action.", {}});
}

void Control::add_rpc_method(cmp::msg::Rpc_manager& manager, std::string name, Handler handler, Control* control,
                             cmp::msg::Rpc_method_info info)
{
    if (!control)
        throw Invalid_pointer();
    manager.set_method(
        name, [control, handler](const cmp::msg::Rpc_request& request, cmp::msg::Rpc_response& response)
        { (control->*handler)(request, response); },
        std::move(info));
}

void Control::connect(const std::shared_ptr<msg::Message_router>& router)
{
    if (!router)
        throw Invalid_pointer();
    const std::weak_ptr<Control> self = std::dynamic_pointer_cast<Control>(shared_interface());
    if (self.expired())
        throw std::bad_weak_ptr();
    auto connection = router->connect([this](const msg::Message_ptr& message) { on_message(message); }, self);
    router->subscribe(connection.id, msg::types::settings);
    router->register_name(connection.id, part_names::control);
    const std::lock_guard<std::mutex> lock(mutex_);
    router_ = router;
    connection_ = std::move(connection);
}

void Control::on_message(const msg::Message_ptr& message)
{
    switch (message->type)
    {
    case msg::types::command:
        msg::payload<int>(*message);
        break;
    case msg::types::control:
        handle_control(message);
        break;
    case msg::types::settings:
        if (const auto& settings = msg::payload<std::shared_ptr<const msg::Settings>>(*message))
            apply_settings(settings->tree);
        break;
    default:
        break;
    }
}

void Control::handle_control(const msg::Message_ptr& message)
{
    bool reset = false;
    const auto& control = msg::payload<msg::Control_message>(*message);
    if (control)
    {
        bool answered = false;
        {
            const auto read = control->read();
            answered = read->has_response();
        }
        if (!answered && message->control_type == v1::REMOTE_PROCEDURE_CALL)
        {
            bool* const outer = current_reset_flag;
            current_reset_flag = &reset;
            try
            {
                auto write = control->write();
                rpc_.process_control_message(*write);
            }
            catch (...)
            {
                current_reset_flag = outer;
                throw;
            }
            current_reset_flag = outer;
        }
    }
    const auto [router, id] = route();
    if (router)
        router->dispatch(message->type, message, id);
    if (reset)
        send_reset_notice();
}

void Control::send_reset_notice()
{
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto [router, id] = route();
    if (!router)
        return;
    const auto layer = router->id_of(part_names::layer);
    auto command = msg::make_message(msg::types::command, msg::commands::rebuild);
    command->control_type = 1;
    router->send_to(layer, command, id);
}

std::pair<std::shared_ptr<msg::Message_router>, msg::Message_router::Receiver_id> Control::route() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return {router_, connection_.id};
}

void Control::push(Source_push<Clock_info>*, const Clock_info& info)
{
    auto event = make_property_changed_event(part_names::control);
    add_changed_property(*event, "ticks", std::to_string(static_cast<std::uint64_t>(info.ticks)));
    add_changed_property(*event, vocabulary::playback_time, iso_extended_text(info.time));
    add_changed_property(*event, vocabulary::playback_speed,
                         std::to_string(info.speed_numerator) + "/" + std::to_string(info.speed_denominator));
    emit(event);
}

void Control::emit_property(const std::string& key, const std::string& value)
{
    auto event = make_property_changed_event(part_names::control);
    add_changed_property(*event, key, value);
    emit(event);
}

void Control::set_property(const cmp::msg::Rpc_request& request, cmp::msg::Rpc_response& response)
{
    const cmp::msg::Rpc_call call = rpc_.make_call(request, &response);
    const std::string* first = call.get_argument(0);
    const std::string key = first ? *first : std::string();
    const auto value = [&]() -> std::string
    {
        const std::string* second = call.get_argument(1);
        return second ? *second : std::string();
    };

    if (key == vocabulary::action)
    {
        if (const std::string* second = call.get_argument(1))
            run_action(*second, response);
    }
    else if (key == vocabulary::add_playback_path)
    {
        const std::string folder = value();
        if (!folder.empty())
            scanner_->add_playback_path(folder);
    }
    else if (key == vocabulary::mute_category)
    {
        const std::string category = value();
        if (!category.empty())
            playback_->set_category(category, false);
    }
    else if (key == vocabulary::unmute_category)
    {
        const std::string category = value();
        if (!category.empty())
            playback_->set_category(category, true);
    }
    else if (key == vocabulary::playback_time)
    {
        const std::string time_text = value();
        if (!time_text.empty())
        {
            const pt::ptime time = parse_playback_time(time_text);
            playback_->seek(time);
            clock_->set_time(time);
        }
    }
    else if (key == vocabulary::stream_mode)
    {
        const std::string mode = value();
        if (!mode.empty())
        {
            playback_->set_mode(mode);
            emit_property(vocabulary::stream_mode, mode);
        }
    }
    else if (key == vocabulary::playback_speed)
    {
        const std::string speed = value();
        if (speed.empty())
            return;
        const auto parts = split_compressed(speed, "/");
        if (parts.size() != 2)
            return;
        try
        {
            const int numerator = std::stoi(parts[0]);
            const int denominator = std::stoi(parts[1]);
            clock_->set_speed(numerator, denominator);
        }
        catch (const std::logic_error&)
        {
            // Not a number, out of range, or a speed the clock refuses: the
            // request changes nothing.
        }
    }
    else if (key == vocabulary::add_playback_time_msec)
    {
        const std::string msecs = value();
        if (msecs.empty())
            return;
        int milliseconds = 0;
        try
        {
            milliseconds = std::stoi(msecs);
        }
        catch (const std::logic_error&)
        {
            return;
        }
        playback_->seek(clock_->advance_time(milliseconds));
    }
    else if (key == vocabulary::link_documents)
    {
        const std::string pair = value();
        if (pair.empty())
            return;
        const auto ids = split_compressed(pair, ",");
        if (ids.size() != 2)
            return;
        const Document from = documents_->find(ids[0]);
        const Document to = documents_->find(ids[1]);
        if (!from || !to)
            return;
        const auto [router, id] = route();
        if (router)
            router->dispatch(msg::make_message(msg::types::link_edge,
                                               std::shared_ptr<const msg::Link_edge>(std::make_shared<msg::Link_edge>(
                                                   msg::Link_edge{part_names::control, from, to}))),
                             id);
    }
}

void Control::play(const cmp::msg::Rpc_request&, cmp::msg::Rpc_response&)
{
    if (!clock_->has_time())
    {
        const pt::ptime start = earliest_start();
        playback_->seek(start);
        clock_->set_time(start);
    }
    clock_->set_speed(1, 1);
}

void Control::pause(const cmp::msg::Rpc_request&, cmp::msg::Rpc_response&)
{
    clock_->set_speed(0, 1);
}

void Control::run_action_method(const cmp::msg::Rpc_request& request, cmp::msg::Rpc_response& response)
{
    run_action(request.method(), response);
}

void Control::run_action(const std::string& name, cmp::msg::Rpc_response& response)
{
    const auto log = [this](const std::string& header, const std::string& content)
    {
        const auto [router, id] = route();
        if (router)
            router->dispatch(msg::make_log_message(part_names::control, header, content), id);
    };

    if (name == "reset")
    {
        if (current_reset_flag)
            *current_reset_flag = true;
    }
    else if (name == "graph")
    {
        auto* property = response.add_propertyvalues();
        property->set_key("graph");
        property->add_values()->set_stringvalue(to_json(documents_->tree(), true));
    }
    else if (name == "log-graph")
        log("rpc-request: log-graph", to_json(documents_->tree(), true));
    else if (name == "log-documents")
    {
        std::string content;
        for (const auto& [id, document] : documents_->documents())
            content += "\nId: " + id + "\n" + to_json(document, true) + "\n";
        log("rpc-request: log-documents", content);
    }
    else if (name == "get-stream-info")
    {
        update_playback_times();
        update_categories();
    }
    else if (name == "log-mute-states")
        playback_->log_valves();
}

void Control::apply_settings(const boost::property_tree::ptree& settings)
{
    const auto modes = settings.get_child_optional("playback_manager.modes");
    if (!modes)
        return;
    std::vector<std::string> names;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        mode_names_.clear();
        for (const auto& mode : *modes)
            mode_names_.push_back(mode.first);
        names = mode_names_;
    }
    if (names.empty())
        return;
    try
    {
        stream_mode_->set_items(names.front(), names);
        stream_mode_->update(rpc_);
    }
    catch (const std::exception& e)
    {
        KELDO_LOG_STREAM(Warning) << e.what() << std::endl;
    }
}

void Control::update_playback_times()
{
    pt::ptime earliest(pt::pos_infin);
    pt::ptime latest(pt::neg_infin);
    std::set<std::string> periods;
    for (const auto& [name, intervals] : playback_->intervals())
        for (const auto& interval : intervals)
        {
            const pt::ptime lower = clock_time(interval.begin);
            const pt::ptime upper = clock_time(interval.end);
            periods.insert(iso_extended_text(lower) + ";" + iso_extended_text(upper));
            latest = std::max(latest, upper);
            earliest = std::min(earliest, lower);
        }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        earliest_start_ = earliest;
        latest_end_ = latest;
    }
    if (periods.empty())
        return;
    playback_times_->set_items(*periods.begin(), std::vector<std::string>(periods.begin(), periods.end()));
    playback_times_->update(rpc_);
}

void Control::update_categories()
{
    std::set<std::string> all;
    for (const auto& [name, categories] : playback_->categories())
        all.insert(categories.begin(), categories.end());
    if (all.empty())
        return;
    const std::vector<std::string> items(all.begin(), all.end());
    for (auto* collection : {mute_category_.get(), unmute_category_.get()})
    {
        collection->set_items(items.front(), items);
        collection->update(rpc_);
    }
}

const Property_collection& Control::collection(const std::string& id) const
{
    return const_cast<Control*>(this)->collection_of(id);
}

Property_collection& Control::collection_of(const std::string& id)
{
    if (id == vocabulary::stream_mode)
        return *stream_mode_;
    if (id == vocabulary::playback_times_list)
        return *playback_times_;
    if (id == vocabulary::mute_category)
        return *mute_category_;
    if (id == vocabulary::unmute_category)
        return *unmute_category_;
    throw std::out_of_range("invalid unordered_map<K, T> key");
}

pt::ptime Control::earliest_start() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return earliest_start_;
}

pt::ptime Control::latest_end() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return latest_end_;
}

std::vector<std::string> Control::mode_names() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return mode_names_;
}

} // namespace keldo::lyr::prs
