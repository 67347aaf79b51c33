// The playback manager: knows every announced source that can be muted or
// sought, grouped by the categories its document names ("disksource",
// "pipesource", "networksource" …), and applies the playback modes of the
// settings ("playback_manager.modes": per mode, "mute" and "unmute" rules of
// categories and input selections on the connected system). It also seeks
// every seekable source, reports their periods and categories and logs the
// state of all valves. Records hold their adapters weakly and are never
// removed; a record whose adapter is gone is passed over.
#pragma once

#include "keldo/lyr/prs/adapter.h"
#include "keldo/lyr/prs/message_payloads.h"
#include "keldo/lyr/prs/message_router.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace keldo::lyr::prs
{

class Clock;

// A source's time as a time of the clock.
boost::posix_time::ptime clock_time(Seekable::Time time);

class Playback_manager : public std::enable_shared_from_this<Playback_manager>
{
  public:
    using Interval = Seekable::Interval;
    // A period as microseconds since 1970 UTC: start and end.
    using Time_range = std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>;

    // An empty clock throws keldo::Invalid_pointer.
    explicit Playback_manager(std::shared_ptr<Clock> clock);
    Playback_manager(const Playback_manager&) = delete;
    Playback_manager& operator=(const Playback_manager&) = delete;

    // Receives types 1, 9 and 6. An empty router throws
    // keldo::Invalid_pointer, a manager not owned by a shared pointer
    // std::bad_weak_ptr.
    void connect(const std::shared_ptr<msg::Message_router>& router);
    void attach(const std::shared_ptr<msg::Message_router>& router) { connect(router); }

    // Applies every rule of the modes of that name once: the input
    // selections at once, in order, then one valve change per category in
    // ascending order, the last rule of a category deciding. No settings, no
    // modes or an unknown name change nothing.
    void set_mode(const std::string& mode);
    // Opens (unmute) or closes the valve of every live source of the category.
    void set_category(const std::string& category, bool unmute);
    void set_category_muted(const std::string& category, bool mute) { set_category(category, !mute); }
    // Every live seekable source continues from the time. A time that is no
    // date-time (not-a-date-time) seeks nothing; the infinities, and times
    // beyond the sources' clock, go to the first and the last time that
    // clock holds.
    void seek(const boost::posix_time::ptime& time);

    // The periods of every live seekable source by its name (sources of one
    // name share a list), in the order the sources give them.
    std::map<std::string, std::vector<Interval>> intervals();
    // The same periods in microseconds since 1970, each engaged.
    std::map<std::string, std::vector<std::optional<Time_range>>> time_ranges_by_source();
    // The categories of every source that has any, by its name (a later
    // source of the same name replaces the set).
    std::map<std::string, std::set<std::string>> categories();
    std::map<std::string, std::set<std::string>> categories_by_source() { return categories(); }

    // One log message (header "log_valves") with a line per live valve:
    // "<name> : is [not ]muted, categories: <category> …".
    void log_valves();
    // A log message from "keldo::prs::playback" with the header and text.
    void log(const std::string& topic, const std::string& text);

    // Announces an adapter as a type-6 message does.
    void add_source(const std::shared_ptr<Adapter>& adapter);
    // Asks the component of that name in the connected system to select the
    // input: an RPC "set" ["input_index", value], sent as a control message.
    void select_input(const std::string& recipient, const std::string& value);

  private:
    struct Source
    {
        std::set<std::string> categories;
        std::weak_ptr<Seekable> seekable;
        std::weak_ptr<Valve> valve;
        std::string name;
    };

    void on_message(const msg::Message_ptr& message);
    // select_input under the mutex that the caller holds.
    void send_selection(const std::string& recipient, const std::string& value);

    std::shared_ptr<Clock> clock_;
    std::vector<Source> sources_;
    std::shared_ptr<const msg::Settings> settings_;
    mutable std::mutex mutex_;
    std::shared_ptr<msg::Message_router> router_;
    msg::Message_router::Connection connection_;
};

} // namespace keldo::lyr::prs
