// The File Reader: plays back a recording of a Recording Location, one
// message per clock message or per interval, with an end-of-file signal and
// optional looping.
#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/held_delivery.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/diskio/recording_location_properties.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/log/client_text.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/run/blocking_runnable.h"
#include "keldo/sch/pipe_connection_check.h"
#include "keldo/util/rec/recording_location_reader.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace keldo::cmp::plg::diskio::file_reader::base_type_reader
{
namespace fs = std::filesystem;

namespace
{
// The constructor registers the property group under this name. It is a plain string, so renaming
// the struct below does not change it.
const char* const properties_class_name =
    "keldo::cmp::plg::diskio::file_reader::base_type_reader::Base_type_reader_properties";

// One read and send per period; a body that has nothing more to send ends it.
class Reader_runnable final : public run::Blocking_runnable
{
  public:
    // The period is in seconds, because Interval Duration is passed on unchanged. run_at_once is
    // handed to the base class together with it.
    Reader_runnable(double period, std::function<bool()> body)
        : Blocking_runnable(period, run_at_once), body_(std::move(body))
    {
    }

  protected:
    void run_once() override
    {
        // The result is tested after the body has done its work, so the call that finds nothing to
        // send is also the last one.
        if (!body_())
            end_running();
    }

  private:
    // The body given by the component captures its this pointer, so the runnable must not run once
    // the component is destroyed.
    std::function<bool()> body_;
};

// "HH:MM:SS" with at least two digits each, and ".ffffff" when there are microseconds.
std::string format_duration(std::int64_t microseconds)
{
    // The sign is taken off first and printed once in front. For example, 3723500000 gives
    // "01:02:03.500000", and 2000000 gives "00:00:02" with no fraction.
    const bool negative = microseconds < 0;
    // The magnitude is computed in unsigned arithmetic, because negating the smallest int64 value
    // as a signed number would overflow.
    std::uint64_t rest =
        negative ? 0 - static_cast<std::uint64_t>(microseconds) : static_cast<std::uint64_t>(microseconds);
    const std::uint64_t fraction = rest % 1000000;
    rest /= 1000000;
    // 64 characters are ample: the largest magnitude has ten hour digits, which makes 17
    // characters with the sign, minutes and seconds.
    char text[64];
    std::snprintf(text, sizeof text, "%s%02llu:%02llu:%02llu", negative ? "-" : "",
                  static_cast<unsigned long long>(rest / 3600),
                  static_cast<unsigned long long>(rest / 60 % 60),
                  static_cast<unsigned long long>(rest % 60));
    std::string result = text;
    if (fraction != 0)
    {
        std::snprintf(text, sizeof text, ".%06llu", static_cast<unsigned long long>(fraction));
        result += text;
    }
    return result;
}

const char* const recording_directory_description =
    "The relative path of the subdirectory in the Root Recording Location to read messages from.\n\n"
    "Use an asterisk ('*') to read from all recording subdirectories inside the Root Recording Location.";
const char* const filename_description =
    "The name of the file to read from.\n\n"
    "The filename should not contain a directory path nor an extension.\n"
    "The appropriate Recording Directory and extension ('.dat' or '.idx') will be added automatically.";
const char* const interval_description = "The duration in seconds between sending two output messages.\n\n"
                                         "Ignored when something is connected to the Clock input pipe.";
const char* const loop_description =
    "If true, the File Reader will start reading from the beginning of the recording again when reaching the "
    "end.";
} // namespace

// Holds the settings as the component uses them, separate from the properties the constructor
// publishes. The defaults "*", 0.04 and true are written here and again in the constructor, so a
// change to one must be made in both places. initialize overwrites them with the configured
// values.
struct Base_type_reader_properties
{
    Base_type_reader_properties()
        : root(root_directory_property_definition(deprecated_setting_text())),
          filename(prop::filename_stem_property_definition(filename_description, ""))
    {
    }

    // Read from this component's own property first, then from the connected Recording Location if
    // there is one.
    prop::Directory_property_definition_record root;
    std::string recording_directory = "*";
    prop::Text_property_definition_record filename;
    double interval_duration = 0.04;
    bool loop = true;
};

// Sends recorded messages in one of two modes, chosen in initialize by whether the Clock pipe is
// connected: process_message_exclusive answers each clock message, or a Reader_runnable calls
// read_and_send at each interval. Both take their messages from read_next_message, which also
// handles looping and the end-of-file signal. initialize must come first, since it creates the
// reader that start opens and stop closes.
class Base_type_reader final : public Plugin_component_implementation
{
  public:
    Base_type_reader(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks), branch_(prop::branch_property_definition(0))
    {
        refuse_stored_values(values, static_component_info());
        // The definition is made with 0 and the value set to 1 before the group is published
        // below; initialize reads the value back from the properties.
        branch_.set_value(1);
        const std::string log_name = static_component_info().display_name().str();
        builtin::add_named_property_group(
            properties_class_name,
            [this]
            {
                add_property(
                    "recording_directory",
                    prop::make_text_property("Recording Directory", recording_directory_description, "*"));
                add_property(properties_.filename.id(), properties_.filename.create_property());
                add_property("interval_duration",
                             prop::make_double_property("Interval Duration", interval_description, 0.04));
                add_property("loop", prop::make_bool_property("Loop", loop_description, true));
                add_property(properties_.root.id(), properties_.root.create_property());
            },
            log_name);
        builtin::add_property_group(*this, branch_, "keldo::cmp::prop::Branch", log_name);
    }

    static const Component_info& static_component_info()
    {
        // A function-local static is built on the first call and lives until the program ends, so
        // the returned reference stays valid for every instance.
        static const Component_info info(
            "keldo::cmp::plg::diskio::file_reader::base_type_reader::Base_type_reader",
            {{"recording_location_input",
              Component_pipe(Message_type_set({"recording_location_read"}), "Recording Location",
                             "Connect to the recording location to read from.")},
             {"clock_input", Component_pipe(Message_type_set({message_type::any()}), "Clock",
                                            "Send an output message on each input message.")}},
            {{"output", Component_pipe(Message_type_set({message_type::base_type_safe()}), "Output",
                                       "Messages read from the recording location.")},
             {"eof",
              Component_pipe(Message_type_set({message_type::base_type_safe()}), "eof",
                             "End-of-file signal, sends an sensor value of 1 when the end of the file is "
                             "reached. ")}},
            message_processing_policy::Exclusive, "File Reader",
            "The File Reader reads and outputs messages from the location specified by the connected "
            "Recording "
            "Location component.\n\n"
            "When something is connected to the Clock input pipe, the File Reader sends one output message "
            "to "
            "the Output pipe on each message it receives on the Clock input pipe. When nothing is connected "
            "to "
            "the Clock input pipe, the File Reader sends output messages according to the Interval Duration "
            "property.",
            {Component_keyword::file_system()},
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="21.1594" height="23.7109" viewBox="0 0 24 24">)"
            R"(<path d="M4 2h8l6 6v14H4z" fill="none" stroke="#3c6e9f" stroke-width="1.5"/>)"
            R"(<path d="M12 2v6h6M7 13h8M7 16h8M7 19h5" fill="none" stroke="#3c6e9f" stroke-width="1.5"/>)"
            R"(<path d="M17 12h5M20 10l2 2-2 2" fill="none" stroke="#2e8b57" stroke-width="1.5"/></svg>)");
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    // Reads the settings, resolves the connections, checks the path parts and scans the recording.
    // It returns false on a failed connection check, an absolute directory, a filename with a
    // directory in it, or a recording without messages. The file itself is not opened for playback
    // here; that is left to start.
    bool initialize(const Component_context& context) override
    {
        const std::string log_name = describe();
        const Property_access& properties = property_access();
        properties_.root.read_value(properties);
        properties_.recording_directory = prop::read_string(properties, "recording_directory");
        properties_.filename.read_value(properties);
        // Keeps the runnable's period positive and bounded: 0 becomes 0.001 seconds and 5000
        // becomes 1000.
        properties_.interval_duration =
            std::clamp(prop::read_double(properties, "interval_duration"), 0.001, 1000.0);
        properties_.loop = prop::read_bool(properties, "loop");
        branch_.read_value(properties);

        const auto connections = sch::connection_information(context, log_name, true);
        if (!connections)
            return false;
        const std::string instance_id = prop::read_string(properties, "instance_id");
        // Zero or one connection is accepted, and the peer has to be of the Recording Location
        // type. A failed check gives no result at all, which differs from an empty list.
        const auto connected = sch::check_input_pipe_connections(
            *connections, instance_id, get_component_info(), "recording_location_input", {0, 1},
            std::set<std::string>{recording_location_type_name()}, log_name);
        if (!connected)
            return false;
        // Without a Recording Location the component only warns and goes on with its own root
        // property. With one, that component's root replaces the value read above, so this must
        // run before the root path is resolved.
        if (connected->empty())
            KELDO_LOG(Warning, make_log_message("Please use the Recording Location component."));
        else
            properties_.root.read_value(connected->front()->properties());
        // create_blocking_runnables relies on this flag, so it must be set before the runnables
        // are requested.
        clock_connected_ = sch::has_input_connection(*connections, instance_id, "clock_input");
        instance_id_ = instance_id;

        const fs::path configured_root = properties_.root.value().value().path;
        // An empty root means the current working directory, and a relative root is resolved
        // against it.
        const fs::path root = configured_root.empty() ? fs::current_path() : fs::absolute(configured_root);
        // Stays without a value for "*", which is how the reader is told that no single
        // subdirectory was chosen.
        std::optional<fs::path> directory;
        if (properties_.recording_directory != "*")
        {
            directory = fs::path(properties_.recording_directory);
            // An absolute path is refused because joining it to the root with std::filesystem
            // would discard the root altogether.
            if (directory->is_absolute())
            {
                KELDO_LOG(Error,
                          make_log_message(
                              format("Recording directory '%s' is not relative with respect to recording "
                                     "location '%s'.",
                                     properties_.recording_directory, root.string())
                                  .str()));
                return false;
            }
        }
        const std::string filename_text = properties_.filename.value().value();
        const fs::path filename(filename_text);
        // A path equals its own filename part only when it has no directory in front: "clip"
        // passes, while "day/clip" differs from "clip" and is refused. An empty name passes too.
        if (filename != filename.filename())
        {
            KELDO_LOG(Error,
                      make_log_message(
                          format("Recording filename '%s' contains a directory.", filename_text).str()));
            return false;
        }

        reader_ = std::make_unique<util::rec::Recording_location_reader>(root, directory, filename);
        // The scan has to precede the message count, time span and file count used below.
        reader_->scan();
        if (reader_->message_count() > 0)
        {
            // The duration stays 0 when the reader reports no time span, and is otherwise the last
            // time minus the first. format_duration takes the count as microseconds.
            std::int64_t duration = 0;
            if (const auto span = reader_->time_span())
                duration = (span->second - span->first).count();
            KELDO_LOG(Debug,
                      make_log_message(
                          format("Recording with location '%s', directory '%s' and filename '%s' has %s "
                                 "files, %s messages and lasts %s.",
                                 root.string(), properties_.recording_directory, filename_text,
                                 std::to_string(reader_->file_count()),
                                 std::to_string(reader_->message_count()), format_duration(duration))
                              .str()));
            return true;
        }
        KELDO_LOG(Error,
                  make_log_message(format("Recording with location '%s', directory '%s' and filename '%s' "
                                          "is empty.",
                                          log::client_text(root.string()),
                                          log::client_text(properties_.recording_directory),
                                          log::client_text(filename_text))
                                       .str()));
        return false;
    }

    // With a clock connected there is no runnable, as the clock messages drive the reading.
    // Otherwise the new runnable is returned as a raw pointer that this class neither keeps nor
    // deletes.
    std::vector<run::Runnable*> create_blocking_runnables(const Component_context&) override
    {
        if (clock_connected_)
            return {};
        return {new Reader_runnable(properties_.interval_duration, [this] { return read_and_send(); })};
    }

    bool start() override { return open_recording(); }

    bool stop() override
    {
        // The reader is closed but kept, so a later start can open the same recording again. It is
        // still null if initialize returned early.
        if (reader_)
            reader_->close();
        return true;
    }

    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record&) override
    {
        if (input_pipe_id != "clock_input")
            return true;
        // The output is derived from the clock message that asked for it. When no record is left,
        // nothing goes to the output pipe, yet the clock message still counts as processed.
        if (auto output = read_next_message())
            send_derived(input_pipe_id, message, std::move(output), "output");
        return true;
    }

  private:
    // Shared by start and by the loop in read_next_message, so a failed reopening is logged in the
    // same way as a failed start.
    bool open_recording()
    {
        if (!reader_)
            return false;
        if (reader_->open())
            return true;
        KELDO_LOG(
            Error,
            make_log_message(
                format("Could not open recording with location '%s', directory '%s' and "
                       "filename '%s'.",
                       log::client_text(properties_.root.value().value_or(Directory_path{}).path.string()),
                       log::client_text(properties_.recording_directory),
                       log::client_text(properties_.filename.value().value_or("")))
                    .str()));
        return false;
    }

    // Returns the next record as a message, or null when there is none. With three records and
    // looping on, the fourth call reopens the recording, sends the end-of-file signal and returns
    // the first record again; with looping off it sends the signal and returns null.
    std::unique_ptr<msg::Base_type_safe_message> read_next_message()
    {
        if (!reader_)
            return nullptr;
        auto record = reader_->next();
        if (!record)
        {
            // Reopening is tried once per call. If it fails, or the reopened recording yields
            // nothing, the record stays null and the call returns instead of trying again.
            if (properties_.loop)
            {
                reader_->close();
                if (open_recording())
                    record = reader_->next();
            }
            // Sent before the record is returned, so receivers get the signal ahead of the first
            // message of the next pass. A single-pass recording signals here as well.
            send_output_message(end_of_file_message(), "eof");
            if (!record)
                return nullptr;
        }
        return std::make_unique<msg::Base_type_safe_message>(
            std::make_shared<msg::Base_type_safe>(std::move(record)));
    }

    std::unique_ptr<Message> end_of_file_message() const
    {
        // The list of stream indices is empty because the message carries no stream, only one
        // scalar sensor named "eof" with the value 1.
        builtin::Base_type_builder builder{std::vector<std::string>{}};
        builder.set_source_id(instance_id_);
        builder.add_sensor()
            .set_name("eof")
            .set_unit(keldo::pb::container::v1::units::Unit::Unknown)
            .set_structure(keldo::pb::container::v1::sensors::Sensor::SCALAR)
            .add_double_value(1.0)
            .add_dimension(1);
        return std::make_unique<msg::Base_type_safe_message>(
            std::make_shared<msg::Base_type_safe>(builder.take_container()));
    }

    // The body of the interval runnable; false ends it. A recording is no
    // live source: what its receivers cannot take yet is held until they
    // can, instead of being lost. The stop sets Stopping before it takes the
    // processing lock that this send holds, and before it stops the
    // runnable, so a held send ends with it.
    bool read_and_send()
    {
        // Taken before the read, so reading the record and sending it happen under one lock and
        // cannot interleave with other exclusive processing.
        const auto access =
            lock_processing_exclusive(static_cast<std::int32_t>(Component_change_event::Exclusive_delivery));
        // Declared after the lock and before the read, so it covers the end-of-file signal as well
        // as the output message, and is released before the lock. Its condition turns false as
        // soon as the component leaves Running.
        const Held_delivery hold([this] { return get_state() == component_state::Running; });
        if (auto output = read_next_message())
        {
            send_output_message(std::move(output), "output");
            return true;
        }
        // Reached at the end without looping, or when the recording could not be reopened; the
        // interval runnable then ends.
        return false;
    }

    Base_type_reader_properties properties_;
    prop::Unsigned_property_definition_record branch_;
    // Null until initialize has accepted the paths, which is why the methods that use it later
    // test it first.
    std::unique_ptr<util::rec::Recording_location_reader> reader_;
    bool clock_connected_ = false;
    // Kept from initialize so that the end-of-file message can name this component as its source.
    std::string instance_id_;
};

} // namespace keldo::cmp::plg::diskio::file_reader::base_type_reader

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::diskio::file_reader::base_type_reader::Base_type_reader)
