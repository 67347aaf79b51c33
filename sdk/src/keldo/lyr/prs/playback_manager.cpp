#include "keldo/lyr/prs/playback_manager.h"

#include "keldo/exception.h"
#include "keldo/lyr/prs/clock.h"
#include "keldo/lyr/prs/message.h"
#include "keldo/lyr/prs/part_names.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

#include <boost/date_time/gregorian/gregorian_types.hpp>

#include <algorithm>
#include <chrono>

namespace keldo::lyr::prs
{

namespace pt = boost::posix_time;
namespace v1 = pb::controlmessages::v1;

namespace
{
constexpr char modes_path[] = "playback_manager.modes";

const pt::ptime& epoch()
{
    static const pt::ptime value(boost::gregorian::date(1970, 1, 1));
    return value;
}

std::int64_t micros_of(Seekable::Time time)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
}

// The clock's time as a time a source can seek to: the infinities, and
// times beyond what the sources' clock can hold, become its first and last
// microsecond.
std::optional<Seekable::Time> seek_time(const pt::ptime& time)
{
    using std::chrono::microseconds;
    if (time.is_not_a_date_time())
        return std::nullopt;
    const auto first = std::chrono::ceil<microseconds>(Seekable::Time::min().time_since_epoch()).count();
    const auto last = std::chrono::floor<microseconds>(Seekable::Time::max().time_since_epoch()).count();
    std::int64_t micros = 0;
    if (time.is_pos_infinity())
        micros = last;
    else if (time.is_neg_infinity())
        micros = first;
    else
        micros = std::clamp<std::int64_t>((time - epoch()).total_microseconds(), first, last);
    return Seekable::Time(std::chrono::duration_cast<Seekable::Time::duration>(microseconds(micros)));
}
} // namespace

pt::ptime clock_time(Seekable::Time time)
{
    return epoch() + pt::microseconds(micros_of(time));
}

Playback_manager::Playback_manager(std::shared_ptr<Clock> clock) : clock_(std::move(clock))
{
    if (!clock_)
        throw Invalid_pointer();
}

void Playback_manager::connect(const std::shared_ptr<msg::Message_router>& router)
{
    if (!router)
        throw Invalid_pointer();
    const std::weak_ptr<Playback_manager> self = shared_from_this();
    auto connection = router->connect([this](const msg::Message_ptr& message) { on_message(message); }, self);
    router->subscribe(connection.id, {msg::types::command, msg::types::settings, msg::types::runnable});
    const std::lock_guard<std::mutex> lock(mutex_);
    router_ = router;
    connection_ = std::move(connection);
}

void Playback_manager::on_message(const msg::Message_ptr& message)
{
    switch (message->type)
    {
    case msg::types::command:
        msg::payload<int>(*message);
        break;
    case msg::types::settings:
    {
        const auto& settings = msg::payload<std::shared_ptr<const msg::Settings>>(*message);
        const std::lock_guard<std::mutex> lock(mutex_);
        settings_ = settings;
        break;
    }
    case msg::types::runnable:
        add_source(msg::payload<std::shared_ptr<Adapter>>(*message));
        break;
    default:
        break;
    }
}

void Playback_manager::add_source(const std::shared_ptr<Adapter>& adapter)
{
    if (!adapter)
        return;
    Source source;
    {
        const auto tree = adapter->document()->read();
        source.name = get_optional(*tree, Document_key::ids_id).value_or(std::string());
        if (const auto category = tree->get_child_optional(key(Document_key::category)))
            for (const auto& child : *category)
                source.categories.insert(child.second.data());
    }
    // The interfaces sit beside Adapter on the same object, reached through
    // the shared self-reference of any of them.
    if (const auto seekable = std::dynamic_pointer_cast<Seekable>(adapter))
        source.seekable = seekable;
    if (const auto valve = std::dynamic_pointer_cast<Valve>(adapter))
        source.valve = valve;
    if (const auto sink = std::dynamic_pointer_cast<Sink_push<Clock_info>>(adapter))
        sink->connect(clock_->shared_interface());
    if (source.seekable.expired() && source.valve.expired())
        return;
    const std::lock_guard<std::mutex> lock(mutex_);
    sources_.push_back(std::move(source));
}

void Playback_manager::set_mode(const std::string& mode)
{
    std::map<std::string, bool> changes;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (!settings_)
            return;
        const auto modes = settings_->tree.get_child_optional(modes_path);
        if (!modes)
            return;
        for (const auto& [name, rules] : *modes)
        {
            if (name != mode)
                continue;
            for (const auto& [kind, entries] : rules)
            {
                if (kind != "mute" && kind != "unmute")
                    continue;
                for (const auto& [entry_key, entry] : entries)
                {
                    if (entry_key == "category")
                        changes[entry.data()] = kind == "unmute";
                    else if (entry_key == "select")
                        for (const auto& selection : entry)
                        {
                            const auto recipient = selection.second.get_optional<std::string>("name");
                            const auto value = selection.second.get_optional<std::string>("value");
                            if (recipient && value)
                                send_selection(*recipient, *value);
                        }
                }
            }
        }
    }
    for (const auto& [category, unmute] : changes)
        set_category(category, unmute);
}

void Playback_manager::set_category(const std::string& category, bool unmute)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& source : sources_)
    {
        if (source.categories.count(category) == 0)
            continue;
        if (const auto valve = source.valve.lock())
        {
            if (unmute)
                valve->unmute();
            else
                valve->mute();
        }
    }
}

void Playback_manager::seek(const pt::ptime& time)
{
    const auto target = seek_time(time);
    if (!target)
        return;
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& source : sources_)
        if (const auto seekable = source.seekable.lock())
            seekable->seek(*target);
}

std::map<std::string, std::vector<Playback_manager::Interval>> Playback_manager::intervals()
{
    std::map<std::string, std::vector<Interval>> result;
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& source : sources_)
    {
        const auto seekable = source.seekable.lock();
        if (!seekable)
            continue;
        for (const auto& interval : seekable->intervals())
            result[source.name].push_back(interval);
    }
    return result;
}

std::map<std::string, std::vector<std::optional<Playback_manager::Time_range>>>
Playback_manager::time_ranges_by_source()
{
    std::map<std::string, std::vector<std::optional<Time_range>>> result;
    for (const auto& [name, periods] : intervals())
        for (const auto& period : periods)
            result[name].emplace_back(Time_range{micros_of(period.begin), micros_of(period.end)});
    return result;
}

std::map<std::string, std::set<std::string>> Playback_manager::categories()
{
    std::map<std::string, std::set<std::string>> result;
    const std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& source : sources_)
        if (!source.categories.empty())
            result[source.name] = source.categories;
    return result;
}

void Playback_manager::log_valves()
{
    std::string text;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& source : sources_)
        {
            const auto valve = source.valve.lock();
            if (!valve)
                continue;
            text += source.name + " : is " + (valve->is_unmuted() ? "not " : "") + "muted, categories:";
            for (const auto& category : source.categories)
                text += " " + category;
            text += "\n";
        }
    }
    log("log_valves", text);
}

void Playback_manager::log(const std::string& topic, const std::string& text)
{
    std::shared_ptr<msg::Message_router> router;
    msg::Message_router::Receiver_id id = 0;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        router = router_;
        id = connection_.id;
    }
    if (router)
        router->dispatch(msg::make_log_message(part_names::playback, topic, text), id);
}

void Playback_manager::select_input(const std::string& recipient, const std::string& value)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    send_selection(recipient, value);
}

// Runs under the manager's mutex.
void Playback_manager::send_selection(const std::string& recipient, const std::string& value)
{
    auto request = lyr::msg::sys::make_message_handle();
    {
        auto message = request->write();
        v1::RequestBase& base = *message->mutable_request();
        base.set_id(0);
        base.set_type(v1::REMOTE_PROCEDURE_CALL);
        auto* rpc = base.MutableExtension(v1::RPCRequestMessage::RPCRequest);
        auto* call = rpc->add_requests();
        call->set_id(1);
        call->set_method("set");
        call->add_args("input_index");
        call->add_args(value);
        rpc->set_recipient(recipient);
    }
    if (!router_)
        return;
    auto message = msg::make_message(msg::types::control, request);
    message->control_type = v1::REMOTE_PROCEDURE_CALL;
    router_->dispatch(message, connection_.id);
}

} // namespace keldo::lyr::prs
