// The Database Writer: collects the container messages of its input in a
// buffer and writes each full buffer in one go into an SQLite file, a
// PostgreSQL database (in one transaction) or a JSON file (one line each).
// Example: examples/pipelines/database.pbtxt.
#include "fixed_model.h"
#include "json_line.h"

#include "keldo/cmp/db/database_component_info.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/enum_info.h"
#include "keldo/ext/soci/message_tables.h"
#include "keldo/ext/soci/session.h"
#include "keldo/log/log_throttle.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/util/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace keldo::cmp::plg::database_writer
{

enum class Database_backend : std::int32_t
{
    sqlite = 0,
    json = 1,
    postgresql = 2,
};

const Enum_info& database_backend_info()
{
    static const Enum_info info = []
    {
        Enum_info table;
        table.add(Database_backend::sqlite, "sqlite", "SQLite", "SQLite file database.");
        table.add(Database_backend::json, "json", "JSON", "JSON file.");
        table.add(Database_backend::postgresql, "postgresql", "PostgreSQL",
                  "Connect to a PostgreSQL database.");
        return table;
    }();
    return info;
}

enum class Database_model_version : std::int32_t
{
    v1_0 = 0,
    v1_1 = 1,
};

const Enum_info& database_model_version_info()
{
    static const Enum_info info = []
    {
        Enum_info table;
        table.add(Database_model_version::v1_0, "1_0", "1.0", "");
        table.add(Database_model_version::v1_1, "1_1", "1.1", "");
        return table;
    }();
    return info;
}

namespace
{

const std::string connection_key = "connection_parameters";
const std::string backend_key = "database_backend";
const std::string model_key = "database_model_version";
const std::string buffer_size_key = "buffer_size";

namespace pbc = keldo::pb::container::v1;

// The message's container under its reader lock; another message type throws keldo::Bad_down_cast.
msg::Base_type_safe::reader_type read_base_type(const Input_message& message)
{
    return message_cast<msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
}

} // namespace

class Database_writer final : public Plugin_component_implementation
{
  public:
    Database_writer(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        refuse_stored_values(values, static_component_info());
        // The connection text holds the PostgreSQL password: a secret.
        add_property(connection_key,
                     prop::make_secret_text_property(
                         "Connection",
                         "The connection parameters to connect to the database or the path of "
                         "the file to write.",
                         connection_));
        add_property(backend_key, prop::make_enum_choice_property("Database backend", "Database backend.",
                                                                  database_backend_info(),
                                                                  static_cast<std::int32_t>(backend_)));
        add_property(model_key, prop::make_enum_choice_property("Database model", "Database model version.",
                                                                database_model_version_info(),
                                                                static_cast<std::int32_t>(model_)));
        add_property(buffer_size_key,
                     prop::make_unsigned_property(
                         "Buffer Size", "Number of messages to buffer before initiating a database write.",
                         buffer_size_));
    }

    ~Database_writer() override
    {
        // The statements belong to the session, which goes after them.
        tables_.release_statements();
        fixed_model_.release_statements();
    }

    static const Component_info& static_component_info()
    {
        static const Component_info info(
            "keldo::cmp::plg::database_writer::Database_writer",
            {{"in", Component_pipe(Message_type_set({"base_type_safe"}), "Data", "")}}, {},
            message_processing_policy::Exclusive, "Database Writer",
            "Write messages to a database.\n"
            "The connection property must be a path to a file for JSON and SQLite.\n"
            "For PostgreSQL the connection property can include any of the following:\n"
            "    - host\n"
            "    - port\n"
            "    - dbname\n"
            "    - user\n"
            "    - password\n"
            "For example:\n"
            "    host=localhost port=5432 dbname=my_databse user=my_user  password=ze_lantorwi\n",
            {db::database_keyword()}, db::database_icon());
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        const Property_access& properties = property_access();
        connection_ = prop::read_string(properties, connection_key);
        backend_ = database_backend_info().enum_from_storage_string<Database_backend>(
            prop::read_string(properties, backend_key));
        model_ = database_model_version_info().enum_from_storage_string<Database_model_version>(
            prop::read_string(properties, model_key));
        buffer_size_ = prop::read_unsigned(properties, buffer_size_key);
        return true;
    }

    bool start() override
    {
        connection_lost_ = false;
        try
        {
            switch (backend_)
            {
            case Database_backend::json:
                return true;
            case Database_backend::sqlite:
                tables_.reset(std::make_shared<ext::soci::Driver>());
                fixed_model_.release_statements();
                ext::soci::open_sqlite(session_, connection_);
                break;
            case Database_backend::postgresql:
                tables_.reset(std::make_shared<ext::soci::Pg_driver>());
                fixed_model_.release_statements();
                ext::soci::open_postgresql(session_, connection_);
                break;
            default:
                return false;
            }
            ::soci::transaction transaction(session_);
            if (fixed_model())
                fixed_model_.create_tables(session_);
            else
                tables_.create_tables(session_, *pbc::BaseType::descriptor());
            transaction.commit();
            tables_.committed();
            return true;
        }
        catch (const std::exception& e)
        {
            log::log_exception(log::Severity::Error, e);
            return false;
        }
    }

    bool stop() override
    {
        try
        {
            // What the buffer still holds was accepted: it is written before
            // the session closes.
            write_buffer();
            tell_untold_lost();
            tables_.release_statements();
            fixed_model_.release_statements();
            ext::soci::close(session_);
            return true;
        }
        catch (const std::exception& e)
        {
            log::log_exception(log::Severity::Error, e);
            return false;
        }
    }

    bool process_message_exclusive(const std::string&, const Input_message& message,
                                   const Delivery_record&) override
    {
        std::size_t length = 0;
        {
            const std::lock_guard<std::mutex> lock(buffer_mutex_);
            buffer_.push_back(message);
            length = buffer_.size();
        }
        if (length >= buffer_size_)
            write_buffer();
        return true;
    }

  private:
    using Buffer = std::vector<Input_message>;

    // PostgreSQL always uses model "1.1".
    bool fixed_model() const
    {
        return backend_ == Database_backend::sqlite && model_ == Database_model_version::v1_0;
    }

    void write_buffer()
    {
        Buffer messages;
        {
            const std::lock_guard<std::mutex> lock(buffer_mutex_);
            messages.swap(buffer_);
        }
        if (messages.empty())
            return;
        const std::lock_guard<std::mutex> lock(write_mutex_);
        if (backend_ == Database_backend::json)
            write_json(messages);
        else
            write_sql(messages);
    }

    // One transaction for the whole buffer. A failed write is rolled back,
    // so that the session leaves the failed transaction and the next buffer
    // is written; the tables made in it are made again when next needed. A
    // connection that broke (a server restart) is opened again before a
    // later buffer, with a growing pause between attempts; the buffers that
    // come meanwhile are lost. Every loss is reported through the throttle:
    // a full disk fails every buffer after it alike.
    void write_sql(const Buffer& messages)
    {
        if (connection_lost_ && !reconnect())
        {
            log_repeated_failure("The connection to the database is lost", messages.size());
            return;
        }
        try
        {
            ::soci::transaction transaction(session_);
            for (const Input_message& message : messages)
            {
                const auto base_type = read_base_type(message);
                if (fixed_model())
                    fixed_model_.write_message(session_, *base_type);
                else
                    tables_.write_message(session_, *base_type);
            }
            transaction.commit();
            tables_.committed();
        }
        catch (const std::exception& e)
        {
            tables_.rolled_back();
            if (backend_ == Database_backend::postgresql && !session_.is_connected())
            {
                connection_lost_ = true;
                reconnect_pause_ = first_reconnect_pause;
                next_reconnect_ = std::chrono::steady_clock::now();
            }
            log_repeated_failure(e.what(), messages.size());
        }
    }

    // Opens the session again when the pause since the last attempt is over;
    // true once it is open with its tables.
    bool reconnect()
    {
        const auto now = std::chrono::steady_clock::now();
        if (now < next_reconnect_)
            return false;
        try
        {
            // The statements belong to the session that broke.
            tables_.release_statements();
            ext::soci::close(session_);
            tables_.reset(std::make_shared<ext::soci::Pg_driver>());
            ext::soci::open_postgresql(session_, connection_);
            ::soci::transaction transaction(session_);
            tables_.create_tables(session_, *pbc::BaseType::descriptor());
            transaction.commit();
            tables_.committed();
        }
        catch (const std::exception& e)
        {
            tables_.rolled_back();
            next_reconnect_ = now + reconnect_pause_;
            reconnect_pause_ = std::min(reconnect_pause_ * 2, last_reconnect_pause);
            log_repeated_failure(std::string("Could not reconnect to the database: ") + e.what(), 0);
            return false;
        }
        connection_lost_ = false;
        KELDO_LOG(Info, "Reconnected to the database.");
        return true;
    }

    // "Exception: <reason> (<n> messages not written)" through report_lost.
    void log_repeated_failure(const std::string& reason, std::size_t lost)
    {
        report_lost(
            [reason](std::size_t count)
            { return format("Exception: %s (%s messages not written)", reason, std::to_string(count)).text; },
            lost);
    }

    // The line of a failure that every buffer can meet again (a lost
    // connection, a path that cannot be opened, a reader that does not read),
    // given the number of messages it tells.
    using Lost_line = std::function<std::string(std::size_t lost)>;

    // Such failures pass the writer's throttle at most once an interval; the
    // line that passes tells every message lost since the line before, and
    // the stop tells those that no line told. Under the write mutex.
    void report_lost(Lost_line line, std::size_t lost)
    {
        untold_lost_ += lost;
        last_lost_line_ = std::move(line);
        log::Log_record_header header(log::Severity::Error);
        log::apply_log_throttle(header, connection_throttle_);
        if (!header.enabled)
            return;
        log::log_message(header, last_lost_line_(untold_lost_));
        untold_lost_ = 0;
    }

    void tell_untold_lost()
    {
        const std::lock_guard<std::mutex> lock(write_mutex_);
        if (untold_lost_ == 0 || !last_lost_line_)
            return;
        KELDO_LOG(Error, last_lost_line_(untold_lost_));
        untold_lost_ = 0;
    }

    // One line of compact protobuf JSON per message, appended; the file is
    // opened and closed once per buffer. When a killed run left the file
    // without its last line end, a line end comes first, so that the torn
    // line stays alone and every later line parses. A failed open or write
    // reports the messages whose lines did not reach the file whole.
    void write_json(const Buffer& messages)
    {
        // For writing only, and O_NONBLOCK: a FIFO that nobody has open for
        // reading fails the open (ENXIO) instead of holding the pipeline or
        // taking lines that no one will read (opened for reading too, it
        // would be its own reader), and one whose reader does not read fails
        // the write; a regular file is written as always.
        constexpr int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
        const int descriptor = ::open(connection_.c_str(), flags, 0666);
        if (descriptor < 0)
        {
            report_lost(
                [file = connection_](std::size_t lost)
                {
                    return format("Could not open the JSON file '%s': %s messages not written.", file,
                                  std::to_string(lost))
                        .text;
                },
                messages.size());
            return;
        }
        std::string text;
        if (!ends_with_line_end(descriptor))
            text += '\n';
        // Where each message's line ends in the text.
        std::vector<std::size_t> line_ends;
        std::string failure;
        try
        {
            for (const Input_message& message : messages)
            {
                const auto base_type = read_base_type(message);
                append_json(*base_type, text);
                text += '\n';
                line_ends.push_back(text.size());
            }
        }
        catch (const std::exception& e)
        {
            failure = e.what();
        }
        std::size_t written = 0;
        while (written < text.size())
        {
            const ssize_t count = ::write(descriptor, text.data() + written, text.size() - written);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
            {
                if (failure.empty())
                    failure = "Could not write the JSON file '" + connection_ + "': " + std::strerror(errno);
                break;
            }
            written += static_cast<std::size_t>(count);
        }
        ::close(descriptor);
        const auto whole = static_cast<std::size_t>(
            std::upper_bound(line_ends.begin(), line_ends.end(), written) - line_ends.begin());
        if (!failure.empty())
            log_repeated_failure(failure, messages.size() - whole);
    }

    // Whether what was opened is no regular file (a FIFO or device takes the
    // lines as they come), is empty, or its last byte is a line end. The byte
    // is read through a descriptor of the same opened file made for reading
    // (its entry in /proc/self/fd), never through the path again; a file that
    // may not be read is taken as it is.
    static bool ends_with_line_end(int descriptor)
    {
        struct stat status = {};
        if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0)
            return true;
        const util::Regular_file reader =
            util::open_regular_file("/proc/self/fd/" + std::to_string(descriptor), util::Regular_file_access::Read,
                                    util::no_file_size_bound, util::Regular_file_link::Follow);
        if (!reader.is_open())
            return true;
        char last = '\n';
        const bool read = ::pread(reader.descriptor(), &last, 1, status.st_size - 1) == 1;
        return !read || last == '\n';
    }

    static constexpr std::chrono::milliseconds first_reconnect_pause{500};
    static constexpr std::chrono::milliseconds last_reconnect_pause{10000};

    std::string connection_ = "dbfile";
    Database_backend backend_ = Database_backend::sqlite;
    Database_model_version model_ = Database_model_version::v1_1;
    std::uint32_t buffer_size_ = 0;
    ::soci::session session_;
    Buffer buffer_;
    std::mutex buffer_mutex_;
    std::mutex write_mutex_;
    ext::soci::Message_tables tables_;
    Fixed_model fixed_model_;
    bool connection_lost_ = false;
    std::chrono::steady_clock::time_point next_reconnect_;
    std::chrono::milliseconds reconnect_pause_ = first_reconnect_pause;
    log::Log_throttle connection_throttle_{boost::posix_time::seconds(10)};
    // What the throttle held back: the messages lost since its last line,
    // and that line's form.
    std::size_t untold_lost_ = 0;
    Lost_line last_lost_line_;
};

} // namespace keldo::cmp::plg::database_writer

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::database_writer::Database_writer)
