// The Key-Value Store: keeps the latest value of each named sensor in the
// table kld_key_value_store of an SQLite database and answers requests for
// one key or for all of them, one reply message per pair.
#include "keldo/cmp/builtin/base_type_builder.h"
#include "keldo/cmp/db/database_component_info.h"
#include "keldo/cmp/plg/plugin_export.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/ext/soci/session.h"
#include "keldo/log/log_throttle.h"
#include "keldo/log/logger.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"

#include <soci/soci.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace keldo::cmp::plg::key_value_store
{

namespace pbc = keldo::pb::container::v1;

// A text, a 32-bit integer or a double; a new one holds the empty text.
using Stored_value = std::variant<std::string, std::int32_t, double>;

// Maps sensors to database rows and back, with a key and a variant value as the form in between.
// Sensors from the store pipe become entries and are written in one transaction per message;
// requests and dumps collect keys, look up an entry for each and send the entries as sensor
// messages. The session is shared by all of this, opened by start and closed by stop, and a mutex
// lets one message at a time use it. initialize has to run before start, since it supplies the
// connection text.
struct Stored_entry
{
    std::string key;
    Stored_value value;
};

namespace
{

// These four are pipe ids, and process_message_exclusive compares against the first three. The
// names shown to users ("Store", "Request", "Dump", "Data Output") are set apart from them in
// static_component_info.
const std::string store_pipe = "Store Data";
const std::string request_pipe = "Request specific data";
const std::string dump_pipe = "Request all data";
const std::string output_pipe = "Output";
const std::string connection_key = "connection_parameters";

// Keys and texts are declared TEXT: SQLite reads the declared type name for
// a column's affinity, and a type it does not know (such as dt_string) gives
// numeric affinity, which stores "007" as 7 and merges it with "7". A table
// made by an earlier version keeps its declared types (see the README).
const std::string create_table_text = "\n"
                                      "    create table if not exists kld_key_value_store(\n"
                                      "    key TEXT PRIMARY KEY,\n"
                                      "    string_value TEXT,\n"
                                      "    int_value dt_int,\n"
                                      "    double_value dt_double\n"
                                      "    );\n"
                                      "    ";
// Rows with a NULL key (sensors without a name) are reached by no request:
// the dump leaves them out, so that they take none of its places. The keys
// come as texts whatever storage class the column's numeric affinity gave
// each ("007" is stored as the integer 7): SQLite's bulk fetch into texts
// reads the rows after an integer one as "0" otherwise.
const std::string key_list_text =
    "\n      select cast(key as text) from kld_key_value_store where key is not null\n        ";
// The order of the columns has to match the order of the into() calls in look_up_entry, which are
// bound by position.
const std::string look_up_text = "\n      select key, string_value, int_value, double_value from "
                                 "kld_key_value_store where key = :key\n        ";
// The largest number of pairs one dump sends: with 1200 named rows, 1000 are sent. The query has
// no "order by", so which ones is up to SQLite.
constexpr std::size_t dump_limit = 1000;

const char* column_of(const Stored_value& value)
{
    // Indexed by the variant's alternative, so the order has to follow Stored_value: text 0,
    // integer 1, double 2. An int32 value gives "int_value".
    static const char* const columns[] = {"string_value", "int_value", "double_value"};
    return columns[value.index()];
}

// A number outside the enumeration has no name, so its digits are returned instead and the log
// still shows what arrived.
std::string data_type_name(int data_type)
{
    return pbc::sensors::Sensor::DataType_IsValid(data_type)
               ? pbc::sensors::Sensor::DataType_Name(static_cast<pbc::sensors::Sensor::DataType>(data_type))
               : std::to_string(data_type);
}

} // namespace

class Key_value_store final : public Plugin_component_implementation
{
  public:
    Key_value_store(const Plugin_callback_data& callbacks, const Property_id_to_value_map* values)
        : Plugin_component_implementation(callbacks)
    {
        refuse_stored_values(values, static_component_info());
        // connection_ already holds its initial value here, because members are initialized before
        // the constructor's body runs; that value becomes the property's default.
        add_property(connection_key,
                     prop::make_text_property("Connection",
                                              "The connection parameters to connect to the database "
                                              "or the path of the file to write.",
                                              connection_));
    }

    static const Component_info& static_component_info()
    {
        const auto pipe = [](const char* display_name)
        { return Component_pipe(Message_type_set({"base_type_safe"}), display_name, ""); };
        static const Component_info info(
            "keldo::cmp::plg::key_value_store::Key_value_store",
            {{store_pipe, pipe("Store")}, {request_pipe, pipe("Request")}, {dump_pipe, pipe("Dump")}},
            {{output_pipe, pipe("Data Output")}}, message_processing_policy::Exclusive, "Key-Value Store",
            "Store Key-Value pairs in a database. Supports sensor messages with integer, double and string "
            "values. "
            "The name of the sensor is used as the key. To request a single value, send a sensor with name "
            "equal to "
            "key to the request input pipe. Send any message to the dump input pipe to request a dump of all "
            "the "
            "key-value pairs in the store. For most uses, set the connection parameters to the Sqlite "
            "database "
            "filename.)\n           ",
            {db::database_keyword()}, db::database_icon());
        return info;
    }

    const Component_info& get_component_info() const override { return static_component_info(); }

    bool initialize(const Component_context&) override
    {
        // Just keeps the text; the database is opened in start, so a bad connection text shows up
        // there.
        connection_ = prop::read_string(property_access(), connection_key);
        return true;
    }

    bool start() override
    {
        try
        {
            // The session has to be open before the transaction on it can begin.
            ext::soci::open_sqlite(session_, connection_);
            ::soci::transaction transaction(session_);
            // "if not exists" keeps a table from an earlier run with its rows. If this throws, the
            // transaction is rolled back while the stack unwinds, before the handler logs the
            // error.
            session_ << create_table_text;
            transaction.commit();
            return true;
        }
        catch (const std::exception& e)
        {
            log::log_message(log::Severity::Error, format_string("Eror: %s", e.what()));
            return false;
        }
    }

    bool stop() override
    {
        try
        {
            ext::soci::close(session_);
            return true;
        }
        catch (const std::exception& e)
        {
            log::log_message(log::Severity::Error, format_string("Eror: %s", e.what()));
            return false;
        }
    }

    bool process_message_exclusive(const std::string& pipe, const Input_message& message,
                                   const Delivery_record&) override
    {
        // Held for the whole message, because the pipes share one session and a store runs several
        // statements inside its transaction.
        const std::lock_guard<std::mutex> lock(mutex_);
        if (pipe == store_pipe)
            store_sensors(message);
        else if (pipe == request_pipe)
            request_values(message);
        else if (pipe == dump_pipe)
            dump_values();
        else
            return false;
        return true;
    }

  private:
    // All sensors of one message in one transaction. A failure rolls it
    // back (the transaction's end), so that the next message can begin its own.
    void store_sensors(const Input_message& message)
    {
        ::soci::transaction transaction(session_);
        const auto base_type =
            message_cast<msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
        const auto& sensors = base_type->sensors();
        for (int i = 0; i < sensors.size(); ++i)
        {
            // A reference into the message, which base_type keeps readable for the whole loop.
            const auto& sensor = sensors.Get(i);
            Stored_entry entry{sensor.name(), std::string()};
            // Picks the variant's alternative, and through column_of the database column. Of a
            // sensor with several values the first one is kept.
            switch (sensor.data())
            {
            case pbc::sensors::Sensor::STRING:
                // This "continue" belongs to the for loop: a sensor that names a type but carries
                // no value is skipped, and a value stored earlier under its name stays as it is.
                if (sensor.strvalue_size() == 0)
                    continue;
                entry.value = sensor.strvalue(0);
                break;
            case pbc::sensors::Sensor::INTEGER:
                if (sensor.intvalue_size() == 0)
                    continue;
                entry.value = sensor.intvalue(0);
                break;
            case pbc::sensors::Sensor::DOUBLE:
                if (sensor.doublevalue_size() == 0)
                    continue;
                entry.value = sensor.doublevalue(0);
                break;
            default:
                // The store ends at the first sensor of another type; what
                // came before it is kept.
                warn_unsupported(sensor, sensors.size() - i);
                // Needed before the return: without it the transaction's destructor would roll
                // back the sensors already written.
                transaction.commit();
                return;
            }
            store_entry(entry);
        }
        // Makes the whole message permanent at once. An exception in the loop skips this line, so
        // none of the message's sensors is stored.
        transaction.commit();
    }

    // The count includes the unsupported sensor itself: with 5 sensors and the unsupported one at
    // index 2, 5 - 2 = 3 are reported as not stored, even if the last two have supported types.
    void warn_unsupported(const pbc::sensors::Sensor& sensor, int not_stored)
    {
        log::Log_record_header header(log::Severity::Warning);
        log::apply_log_throttle(header, unsupported_throttle_);
        log::log_message(
            header,
            make_log_message(format("Sensor '%s' has the data type %s, which is not "
                                    "supported: %s sensors of the message are not stored.",
                                    sensor.name(), data_type_name(sensor.data()), std::to_string(not_stored))
                                 .str()));
    }

    // An empty key is bound as NULL: it meets no existing row.
    void store_entry(const Stored_entry& entry)
    {
        // Also serves as the placeholder's name, so the statement for a double reads "replace into
        // kld_key_value_store(key, double_value) values(:key, :double_value);".
        const std::string column = column_of(entry.value);
        ::soci::indicator key_indicator = entry.key.empty() ? ::soci::i_null : ::soci::i_ok;
        // A column name cannot be bound as a parameter, so it is joined into the text; it comes
        // from the fixed list in column_of, while key and value from the message are bound.
        // "replace" removes the old row for the key and inserts a new one, which leaves the
        // columns not named here NULL. A key that changes from text to integer thus keeps no old
        // text, which look_up_entry would otherwise prefer.
        const std::string text =
            "replace into kld_key_value_store(key, " + column + ") values(:key, :" + column + ");";
        // The visit gives use() the value's concrete type. SOCI runs the statement at the end of
        // the full expression, so text, entry and the indicator have to live until then.
        std::visit(
            [&](const auto& value)
            { session_ << text, ::soci::use(entry.key, key_indicator, "key"), ::soci::use(value, column); },
            entry.value);
    }

    // Sends one reply per requested name, in the order of the request and with repeats: the names
    // "a", "b", "a" give three replies. A name not in the table gets a reply too, with an empty
    // name and an empty text.
    void request_values(const Input_message& message)
    {
        const auto base_type =
            message_cast<msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
        // Sensor names come first, then the ids of pressed buttons from PTZ commands, so a button
        // press can ask for a value as well.
        std::vector<std::string> keys;
        for (const auto& sensor : base_type->sensors())
            keys.push_back(sensor.name());
        // The type is checked along with the extension, so commands of other kinds add no keys.
        for (const auto& command : base_type->commands())
            if (command.mytype() == pbc::commands::Command::PTZ &&
                command.HasExtension(pbc::commands::PTZ::ptzCommand))
                for (const auto& button :
                     command.GetExtension(pbc::commands::PTZ::ptzCommand).buttonidpressed())
                    keys.push_back(button);
        // All look-ups finish before the first reply goes out; if one throws, no reply is sent for
        // this message.
        std::vector<Stored_entry> entries;
        for (const auto& key : keys)
            entries.push_back(look_up_entry(key));
        send_entries(entries);
    }

    // Takes no message, because the content of what arrives at the dump pipe does not matter.
    void dump_values()
    {
        // The size sets how many rows SOCI fetches at most, so an empty vector would not do here.
        std::vector<std::string> keys(dump_limit);
        // SOCI shrinks the vector to the number of rows read: with 3 rows it ends with 3 keys, and
        // with none the loop below does nothing.
        session_ << key_list_text, ::soci::into(keys);
        std::vector<Stored_entry> entries;
        for (const auto& key : keys)
            entries.push_back(look_up_entry(key));
        send_entries(entries);
    }

    // Keys and text values come back as texts whatever storage class
    // SQLite's numeric affinity of the declared types gave them.
    Stored_entry look_up_entry(const std::string& key)
    {
        // Starts as an empty key with the empty text, which is also what the caller gets when no
        // row matches.
        Stored_entry entry;
        std::string found_key;
        std::string text;
        std::int32_t integer = 0;
        double real = 0;
        ::soci::indicator key_indicator = ::soci::i_null;
        ::soci::indicator text_indicator = ::soci::i_null;
        ::soci::indicator integer_indicator = ::soci::i_null;
        ::soci::indicator real_indicator = ::soci::i_null;
        // The indicators are required: a row normally has NULL in two of its three value columns,
        // and SOCI throws when it fetches a NULL without an indicator.
        session_ << look_up_text, ::soci::use(key, "key"), ::soci::into(found_key, key_indicator),
            ::soci::into(text, text_indicator), ::soci::into(integer, integer_indicator),
            ::soci::into(real, real_indicator);
        // Without a row the variables above hold nothing from the table, so they are not looked
        // at.
        if (!session_.got_data())
            return entry;
        if (key_indicator != ::soci::i_null)
            entry.key = found_key;
        // The first column that is not NULL decides the type, in the order text, integer, double.
        // If all three are NULL the value stays the empty text.
        if (text_indicator != ::soci::i_null)
            entry.value = text;
        else if (integer_indicator != ::soci::i_null)
            entry.value = integer;
        else if (real_indicator != ::soci::i_null)
            entry.value = real;
        return entry;
    }

    void send_entries(const std::vector<Stored_entry>& entries)
    {
        for (const auto& entry : entries)
        {
            // A new builder for each entry, since take_container below hands its content over to
            // the message.
            builtin::Base_type_builder builder("key-value_store");
            builder.set_source_id(instance_id());
            const auto sensor = builder.add_sensor()
                                    .set_name(entry.key)
                                    .set_unit(pbc::units::Unit::Unknown)
                                    .set_structure(pbc::sensors::Sensor::SCALAR);
            // Chooses the sensor's value field by the stored type, so a value stored as an integer
            // is sent as an integer.
            std::visit(
                [&](const auto& value)
                {
                    using T = std::decay_t<decltype(value)>;
                    // Has to be "if constexpr": the body is compiled once per alternative, and a
                    // plain "if" would also have to compile add_double_value with a text.
                    if constexpr (std::is_same_v<T, double>)
                        sensor.add_double_value(value);
                    else if constexpr (std::is_same_v<T, std::int32_t>)
                        sensor.add_int_value(value);
                    else
                        sensor.add_string_value(value);
                },
                entry.value);
            // Each message carries a single scalar, hence one dimension of size 1.
            sensor.add_dimension(1);
            send_output_message(std::make_unique<msg::Base_type_safe_message>(
                                    std::make_shared<msg::Base_type_safe>(builder.take_container())),
                                output_pipe);
        }
    }

    // The initial value doubles as the property's default; initialize replaces it with the
    // configured text.
    std::string connection_ = "dbfile";
    ::soci::session session_;
    std::mutex mutex_;
    // A member and not a local, so that it spans messages: a sender that keeps repeating an
    // unsupported sensor would otherwise start afresh with each one.
    log::Log_throttle unsupported_throttle_{boost::posix_time::seconds(4)};
};

} // namespace keldo::cmp::plg::key_value_store

KELDO_COMPONENT_PLUGIN(keldo::cmp::plg::key_value_store::Key_value_store)
