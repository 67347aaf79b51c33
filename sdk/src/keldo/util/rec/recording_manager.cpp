/*
 * Runs recordings over a set of locations, each a root directory with its own message bus to its
 * writers. State changes pass through change, which holds the exclusive lock while the operation
 * runs and hands over an event describing the result. Starting from the stopped state creates an
 * equally named directory in each location and announces it before Start is sent. check_locations
 * compares the sizes the writers report with the limits and moves all locations to new directories
 * once one limit is violated. Writer counts enter the disk space estimate, so each attach_writer
 * needs its release_location.
 */
#include "keldo/util/rec/recording_manager.h"

#include "keldo/exception.h"
#include "keldo/log/logger.h"
#include "keldo/message_text.h"
#include "keldo/singleton_registry.h"
#include "keldo/util/copy_directory.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

namespace keldo::util::rec
{
namespace fs = std::filesystem;

namespace
{
using Rule = std::function<Rule_violation(const Rule_info&)>;

constexpr std::uint64_t int64_max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

// The key of a location: its root made absolute, with links, "." and ".."
// resolved as far as the path exists and without a trailing separator, so
// that "/x", "/x/" and a link to /x are one location.
fs::path location_key(const fs::path& directory)
{
    std::error_code error;
    fs::path key = fs::absolute(directory, error);
    if (error)
        key = directory;
    fs::path canonical = fs::weakly_canonical(key, error);
    key = error ? key.lexically_normal() : canonical;
    // A trailing separator leaves the path without a filename, so parent_path strips it. The
    // second condition ends the loop at a bare root such as "/", whose parent is itself.
    while (!key.has_filename() && key.has_relative_path())
        key = key.parent_path();
    return key;
}

Singleton_slot<Recording_manager>& manager_slot()
{
    // Built on the first call, and that initialisation is thread-safe, so the slot does not depend
    // on the order in which static objects of other sources are set up.
    static Singleton_slot<Recording_manager> slot;
    return slot;
}
} // namespace

// One recording root with its limits, its copy sources and the bus to its writers. It has no lock
// of its own; the manager's lock guards it.
struct Recording_manager::Location
{
    // The bus has to be declared before sender_id, whose initialiser asks it for an id. The body
    // runs after the default limits below are set, so the first rules already carry them.
    explicit Location(fs::path directory)
        : bus(std::make_shared<Recording_message_bus>()), sender_id(bus->node_id_provider().next()),
          directory(std::move(directory))
    {
        rebuild_rules();
    }

    // The rules are constructed from the limit values, so this must run again after a limit
    // changes; otherwise the size check would go on using the old ones.
    void rebuild_rules()
    {
        rules = {Maximum_size_per_writer_rule(maximum_size_per_writer),
                 Maximum_total_recording_size_rule(maximum_total_recording_size)};
    }

    void send(Recording_message::Type type, fs::path path = {})
    {
        send(std::make_shared<Recording_message>(type, std::move(path)));
    }
    // The message is shared with the receivers, which may write into it: a Size_query collects its
    // answers in rule_info this way.
    void send(const std::shared_ptr<Recording_message>& message)
    {
        bus->send(message->type, message, sender_id);
    }
    // To one writer only.
    void send_to(bus::Node_id writer, Recording_message::Type type, fs::path path = {})
    {
        bus->send_to(writer, std::make_shared<Recording_message>(type, std::move(path)), sender_id);
    }

    bool has_disk_space() const
    {
        try
        {
            const fs::space_info space = fs::space(directory);
            const std::int64_t usable =
                usable_recording_space(space.capacity, space.available, maximum_disk_usage_fraction);
            const std::int64_t required =
                required_recording_space(maximum_total_recording_size, writer_count, maximum_size_per_writer);
            // Needing exactly what is usable is already refused. With a capacity of 1000, 300
            // available and a fraction of 0.9, usable is 300 - 100 = 200, so at most 199 may be
            // required.
            if (required < usable)
                return true;
            KELDO_LOG(Error, format("Not enough disk space for new recording directory: %s bytes required, "
                                    "%s bytes available.",
                                    std::to_string(required), std::to_string(usable)));
        }
        catch (const std::exception& e)
        {
            // A space query that fails is logged and counts as not enough space, so no directory
            // is created on an unknown disk state.
            log::log_exception(log::Severity::Error, e);
        }
        return false;
    }

    // Creates the named directory under the root, fills it from the copy sources and only then
    // announces it to the writers. False means that the reason has been logged; a failure while
    // copying leaves the directory on disk, but unannounced.
    bool create_directory(const std::string& name)
    {
        if (!has_disk_space())
            return false;
        const fs::path created = directory / fs::path(name);
        try
        {
            // Gives false when the directory already exists, so two recordings never share one.
            // The root itself must exist, since just the last path element is created.
            if (!fs::create_directory(created))
            {
                KELDO_LOG(Error,
                          format("Could not create the new recording directory '%s'.", created.string()));
                return false;
            }
            for (const fs::path& copy : copy_directories)
                copy_directory_contents(copy, created, false);
            send(Recording_message::Directory_created, created);
            // Set after the announcement, so a failure on the way keeps the previous directory on
            // record.
            current_directory = created;
            return true;
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error, format("Could not create the new recording directory '%s': %s", created.string(),
                                    e.what()));
            return false;
        }
    }

    std::shared_ptr<Recording_message_bus> bus;
    bus::Node_id sender_id;
    fs::path directory;
    // The recording directory last announced to the writers; empty before.
    fs::path current_directory;
    std::vector<Rule> rules;
    // Their contents are copied in this order into each directory created from now on.
    std::vector<fs::path> copy_directories;
    std::uint64_t maximum_size_per_writer = default_maximum_size_per_writer;
    std::uint64_t maximum_total_recording_size = default_maximum_total_recording_size;
    double maximum_disk_usage_fraction = default_maximum_disk_usage_fraction;
    // Writers attached and not yet released. It multiplies the size per writer in the disk space
    // estimate, and the location is removed when a release brings it to zero.
    std::uint64_t writer_count = 0;
};

Recording_manager::Recording_manager() : Blocking_runnable(5.0, run_after_period) {}

// Defined here because locations_ owns its Location objects through unique_ptr, and deleting them
// needs the complete type above.
Recording_manager::~Recording_manager() = default;

std::shared_ptr<Recording_manager> Recording_manager::instance()
{
    return manager_slot().instance([] { return std::make_unique<Recording_manager>(); });
}

long Recording_manager::use_count()
{
    return manager_slot().use_count();
}

// Runs an operation under the exclusive lock; its result is the state it
// assigned, if any. The event goes out after the lock is released.
template <typename Operation> void Recording_manager::change(Operation&& operation)
{
    writer_type access = write(Recording_change_event{});
    Recording_change_event event;
    // Taken under the lock before the operation can assign a new state.
    event.previous_state = state_;
    try
    {
        event.new_state = operation();
    }
    catch (...)
    {
        // When the operation throws, the event goes out without a new state and the change is not
        // counted.
        access.set_event(event);
        throw;
    }
    // Counts assigned states, even one equal to the previous, as after a start that failed.
    // check_locations compares this count to notice what happened while it waited without the
    // lock.
    if (event.new_state)
        ++state_changes_;
    access.set_event(event);
}

// Finds the location or creates it with default limits. The map holds pointers, so the reference
// stays valid while other locations are added, until release_location erases this one. Call it
// under the exclusive lock, as it may insert.
Recording_manager::Location& Recording_manager::location(const fs::path& directory)
{
    const fs::path key = location_key(directory);
    auto found = locations_.find(key);
    if (found == locations_.end())
        found = locations_.emplace(key, std::make_unique<Location>(key)).first;
    return *found->second;
}

void Recording_manager::send_to_all(Recording_message::Type type)
{
    for (auto& entry : locations_)
        entry.second->send(type);
}

bool Recording_manager::name_taken(const std::string& name) const
{
    for (const auto& entry : locations_)
    {
        std::error_code ignored;
        // An error while looking counts as not taken; creating the directory then meets the
        // problem and reports it.
        if (fs::exists(entry.second->directory / fs::path(name), ignored))
            return true;
    }
    return false;
}

// Moves a running recording to new directories. The order matters to the writers: the first
// message makes them buffer, Directory_created replaces their files, and Directory_change_done
// writes the buffered messages to the new ones. If a location fails, Stop ends the recording
// everywhere, and the returned state tells change to count it.
std::optional<int> Recording_manager::renew_directories(const std::string& name)
{
    send_to_all(Recording_message::Directory_change_starts);
    if (create_new_directories(name))
    {
        send_to_all(Recording_message::Directory_change_done);
        return std::nullopt;
    }
    send_to_all(Recording_message::Stop);
    return state_ = stopped;
}

bool Recording_manager::create_new_directories()
{
    // The clock is read once for all locations, so they get the same name even if the second
    // changes during the creation.
    return create_new_directories(recording_directory_name_now());
}

bool Recording_manager::create_new_directories(const std::string& name)
{
    bool all_created = true;
    for (auto& entry : locations_)
    {
        // The loop goes on after a failure, so the remaining locations still get their directories
        // and each failure is logged.
        if (!entry.second->create_directory(name))
            all_created = false;
    }
    if (!all_created)
        KELDO_LOG(Error, format("There was a problem creating the new recording directory '%s'.", name));
    else
        recording_name_ = name;
    return all_created;
}

void Recording_manager::start_recording()
{
    change(
        [this]() -> std::optional<int>
        {
            if (state_ == recording)
                return std::nullopt;
            // Only a start from stopped makes new directories; after a pause the recording goes on
            // in the current ones. They come before Start because a writer needs its files by the
            // time it begins to record.
            if (state_ == stopped && !create_new_directories())
                return state_ = stopped;
            send_to_all(Recording_message::Start);
            return state_ = recording;
        });
}

void Recording_manager::pause_recording()
{
    change(
        [this]() -> std::optional<int>
        {
            if (state_ != recording)
                return std::nullopt;
            // Writers keep their files open on Pause, so a later start continues them.
            send_to_all(Recording_message::Pause);
            return state_ = paused;
        });
}

void Recording_manager::stop_recording()
{
    change(
        [this]() -> std::optional<int>
        {
            if (state_ == stopped)
                return std::nullopt;
            if (state_ == recording)
                send_to_all(Recording_message::Stop);
            return state_ = stopped;
        });
}

int Recording_manager::recording_state() const
{
    const reader_type access = read();
    return state_;
}

std::vector<fs::path> Recording_manager::directories_in_use() const
{
    const reader_type access = read();
    std::vector<fs::path> directories;
    for (const auto& entry : locations_)
    {
        directories.push_back(entry.second->directory);
        // current_directory keeps its value after a recording ends, so the state decides whether
        // it still counts as in use.
        if (state_ != stopped && !entry.second->current_directory.empty())
            directories.push_back(entry.second->current_directory);
    }
    return directories;
}

void Recording_manager::add_copy_directory(const fs::path& directory, const fs::path& copy_directory)
{
    change(
        [&]() -> std::optional<int>
        {
            // Registers the location if it is new. A directory that already exists gets no copy;
            // the next one created does.
            location(directory).copy_directories.push_back(copy_directory);
            return std::nullopt;
        });
}

void Recording_manager::set_limits(const fs::path& directory, std::uint64_t maximum_size_per_writer,
                                   std::uint64_t maximum_total_recording_size,
                                   double maximum_disk_usage_fraction)
{
    change(
        [&]() -> std::optional<int>
        {
            Location& entry = location(directory);
            entry.maximum_size_per_writer = maximum_size_per_writer;
            entry.maximum_total_recording_size = maximum_total_recording_size;
            entry.maximum_disk_usage_fraction = maximum_disk_usage_fraction;
            // Needed for the size check to see the new limits; the disk space check reads the
            // fields directly.
            entry.rebuild_rules();
            return std::nullopt;
        });
}

boost::signals2::scoped_connection Recording_manager::attach_writer(const fs::path& directory,
                                                                    const Recording_receiver& writer)
{
    // Declared outside the operation, whose return value is reserved for the state. Being a scoped
    // connection, it ends the registration if a later step throws, and otherwise passes that duty
    // to the caller.
    boost::signals2::scoped_connection connection;
    change(
        [&]() -> std::optional<int>
        {
            Location& entry = location(directory);
            auto receiver = entry.bus->add_receiver(writer);
            // Adding the route needs the bus locked, and the lock is released by hand on both ways
            // out, since an exception would otherwise leave the bus locked for good.
            entry.bus->lock();
            try
            {
                entry.bus->add_route_for_all(receiver.second);
            }
            catch (...)
            {
                entry.bus->unlock();
                throw;
            }
            entry.bus->unlock();
            connection = std::move(receiver.first);
            // A writer that attaches while a recording runs (a pipeline
            // started after the recording) joins it. The first writer of a
            // location that was not there when the recording started: the
            // location gets its directory of the recording, and its writers
            // the directory and the recording's state. A further writer of
            // a location already in the recording: that writer alone is
            // told the location's directory and the state, which the others
            // have had.
            const bool running = state_ != stopped && !recording_name_.empty();
            // The directory's last path element is the recording's name, so a location left over
            // from an earlier recording, or one without a directory yet, does not match.
            const bool in_recording = entry.current_directory.filename() == recording_name_;
            const auto state_message =
                state_ == recording ? Recording_message::Start : Recording_message::Pause;
            // Raised before create_directory so that the space check includes the new writer; with
            // a count of 0 the estimate would be 0 bytes.
            ++entry.writer_count;
            if (running && !in_recording && entry.writer_count == 1)
            {
                if (entry.create_directory(recording_name_))
                    entry.send(state_message);
            }
            else if (running && in_recording)
            {
                // The directory goes first, so that the writer has its files before Start lets it
                // record.
                entry.send_to(receiver.second, Recording_message::Directory_created, entry.current_directory);
                entry.send_to(receiver.second, state_message);
            }
            return std::nullopt;
        });
    return connection;
}

// Gives back one writer of the location and throws std::out_of_range for an unknown one. Any
// spelling of the path that gives the same key will do.
void Recording_manager::release_location(const fs::path& directory)
{
    change(
        [&]() -> std::optional<int>
        {
            const auto found = locations_.find(location_key(directory));
            if (found == locations_.end())
                throw std::out_of_range(
                    format("'%s' is no registered recording location.", directory.string()).str());
            Location& entry = *found->second;
            if (entry.writer_count > 0)
                --entry.writer_count;
            if (entry.writer_count == 0)
                locations_.erase(found);
            return std::nullopt;
        });
}

void Recording_manager::check_locations()
{
    // A renewal within the second in which the current directories were made
    // would find this second's name taken and stop the recording. The
    // manager waits for the next second's name instead (twice at most: only
    // a clock set back makes it collide again, and the creation then reports
    // it as usual), and waits without its lock, so that requests and a stop
    // are not held up meanwhile; the writers go on writing into the current
    // directory. A state change in the meantime decides for itself, and the
    // renewal is dropped.
    bool waiting = false;
    std::uint64_t changes = 0;
    change(
        [&]() -> std::optional<int>
        {
            if (state_ != recording)
                return std::nullopt;
            int violations = none;
            for (auto& entry : locations_)
            {
                const auto query = std::make_shared<Recording_message>(Recording_message::Size_query);
                // The rules below read the sizes straight away, so the writers must have answered
                // by the time send returns.
                entry.second->send(query);
                for (const Rule& rule : entry.second->rules)
                    violations |= rule(query->rule_info);
            }
            if ((violations & (maximum_size_per_writer | maximum_total_recording_size)) == 0)
                return std::nullopt;
            const std::string name = recording_directory_name_now();
            // Checked before any writer is told to buffer, so a collision leaves the recording
            // undisturbed during the wait.
            if (name_taken(name))
            {
                waiting = true;
                changes = state_changes_;
                return std::nullopt;
            }
            return renew_directories(name);
        });
    for (int attempt = 0; waiting; ++attempt)
    {
        const auto now = std::chrono::system_clock::now();
        // Wakes 5 ms into the next second: from 12.300 s it sleeps until 13.005 s. The added
        // millisecond matters on a full second, where 13.000 s would round up to itself and give
        // the taken name again; 13.001 s rounds up to 14 s.
        std::this_thread::sleep_until(
            std::chrono::ceil<std::chrono::seconds>(now + std::chrono::milliseconds(1)) +
            std::chrono::milliseconds(5));
        change(
            [&]() -> std::optional<int>
            {
                // The count catches what the state alone would hide: a pause followed by a start
                // raises it by two, yet the state is recording again.
                if (state_changes_ != changes || state_ != recording)
                {
                    waiting = false;
                    return std::nullopt;
                }
                const std::string name = recording_directory_name_now();
                // On the first attempt a taken name leaves waiting set, and the loop sleeps once
                // more. The second attempt goes ahead regardless, so the loop ends after two
                // rounds at most.
                if (attempt == 0 && name_taken(name))
                    return std::nullopt;
                waiting = false;
                return renew_directories(name);
            });
    }
}

void Recording_manager::stop()
{
    // Called before the exclusive lock is taken, so the base class does not do its stopping under
    // that lock.
    Blocking_runnable::stop();
    change(
        [this]() -> std::optional<int>
        {
            if (state_ == stopped)
                return std::nullopt;
            if (state_ == recording)
                send_to_all(Recording_message::Stop);
            return state_ = stopped;
        });
}

// Builds the name from year to second. tm_year counts from 1900 and tm_mon from 0, hence the
// additions; the zero padding lets names with four-digit years sort as text in the order of local
// time.
std::string recording_directory_name(const std::tm& local_time)
{
    char name[64];
    std::snprintf(name, sizeof name, "%d_%02d_%02d_%02d_%02d_%02d", local_time.tm_year + 1900,
                  local_time.tm_mon + 1, local_time.tm_mday, local_time.tm_hour, local_time.tm_min,
                  local_time.tm_sec);
    return name;
}

std::string recording_directory_name_now()
{
    // The system clock, not time(): glibc's time() reads the kernel's coarse
    // clock, which lags a tick behind, so that just after a second begins it
    // still gives the last one while the waits on a taken name go by the
    // system clock.
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local_time{};
    // localtime_r fills the caller's structure instead of a shared static one, so other threads
    // converting times do not disturb the result.
    if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &local_time))
        throw std::runtime_error("could not convert calendar time to local time");
    return recording_directory_name(local_time);
}

// The available bytes minus the share of the capacity that must stay free. The result may be
// negative: 50 available of 1000 at a fraction of 0.9 gives 50 - 100 = -50, and then no recording
// fits.
std::int64_t usable_recording_space(std::uint64_t capacity, std::uint64_t available,
                                    double maximum_disk_usage_fraction)
{
    const double usable = std::round(static_cast<double>(available) -
                                     (1.0 - maximum_disk_usage_fraction) * static_cast<double>(capacity));
    // -2^63 is exact in double; 2^63 is the first value above the range.
    if (!(usable >= -9223372036854775808.0 && usable < 9223372036854775808.0))
        throw Bad_cast_to();
    return static_cast<std::int64_t>(usable);
}

// The smaller of the total limit and what all writers could fill: 3 writers of 4 GiB under a total
// of 10 GiB need 10 GiB, while 2 writers need 8 GiB.
std::int64_t required_recording_space(std::uint64_t maximum_total_recording_size, std::uint64_t writer_count,
                                      std::uint64_t maximum_size_per_writer)
{
    // The product saturates: a wrapped product would claim that many writers
    // need almost no space.
    std::uint64_t all_writers = std::numeric_limits<std::uint64_t>::max();
    // The division tests for overflow without multiplying, and the check for zero before it avoids
    // dividing by zero.
    if (maximum_size_per_writer == 0 || writer_count <= all_writers / maximum_size_per_writer)
        all_writers = writer_count * maximum_size_per_writer;
    const std::uint64_t required = std::min(maximum_total_recording_size, all_writers);
    if (required > int64_max)
        throw Bad_cast_to();
    return static_cast<std::int64_t>(required);
}

} // namespace keldo::util::rec
