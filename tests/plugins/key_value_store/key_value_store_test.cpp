// The Key-Value Store behind three pipeline inputs (store, request, dump),
// its replies as the pipeline's engine delivers them, and its table as
// sqlite3 shows it.
#include "keldo/cmp/man/component_manager.h"
#include "keldo/cmp/man/plugin_loader.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"
#include "keldo/po/enable_option.h"
#include "keldo/sch/make_scheduler_engine.h"
#include "keldo/sch/scheduler_data.h"
#include "keldo/sch/scheduler_pipe.h"

#include "support/captured_log.h"
#include "support/component/component_outputs.h"
#include "support/component/pipeline_text.h"
#include "support/component/plugin_components.h"
#include "support/log_lines.h"
#include "support/peers/database_clients.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
using Sensor = pbc::sensors::Sensor;

const std::string store_type = "keldo::cmp::plg::key_value_store::Key_value_store";

// One reply: key, data type and value as text.
struct Reply
{
    std::string key;
    int data = 0;
    std::string value;
    bool operator==(const Reply& other) const
    {
        return key == other.key && data == other.data && value == other.value;
    }
};

void PrintTo(const Reply& reply, std::ostream* out)
{
    *out << "{" << reply.key << ", " << reply.data << ", " << reply.value << "}";
}

class Key_value_store : public ::testing::Test
{
  protected:
    Key_value_store()
    {
        components_->set_plugin_search(cmp::man::search_plugin_path);
        components_->load_plugins({built_program("keldo_plugins").string()});
    }

    void SetUp() override { start(); }
    void TearDown() override { stop(); }

    void start()
    {
        engine_ = sch::make_scheduler_engine(
            parse_pipeline(v2_pipeline(
                input_pipe(1, "store") + input_pipe(2, "request") + input_pipe(3, "dump") +
                component(4, "kvs", store_type, property("connection_parameters", file().string())) +
                connection(1, "", 4, "Store Data") + connection(2, "", 4, "Request specific data") +
                connection(3, "", 4, "Request all data"))),
            true, nullptr, po::Enable_option::off, boost::posix_time::seconds(5), 10, {});
        ASSERT_NE(engine_, nullptr);
        for (const auto& name : {"store", "request", "dump"})
        {
            auto& signal = sources_[name];
            const auto index = engine_->data().pipe_index(name);
            ASSERT_TRUE(index);
            ASSERT_TRUE(engine_->data().pipe(*index)->attach_source(signal));
        }
        const auto index = engine_->data().component_index("kvs");
        ASSERT_TRUE(index);
        component_ = engine_->data().component(*index);
        outputs_ = std::make_unique<Component_outputs>(*component_);
        ASSERT_TRUE(engine_->initialize());
        ASSERT_TRUE(engine_->start());
    }
    void stop()
    {
        if (engine_)
            engine_->stop();
        outputs_.reset();
        engine_.reset();
    }

    void send(const std::string& input, const pbc::BaseType& message)
    {
        sources_[input](base_type_message(message));
    }

    // The replies since the last call.
    std::vector<Reply> replies()
    {
        std::vector<Reply> found;
        for (const auto& message : outputs_->on("Output"))
        {
            const auto base_type =
                cmp::message_cast<cmp::msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
            EXPECT_EQ(base_type->sourceid(), "kvs");
            EXPECT_EQ(base_type->coordinates_size(), 1);
            EXPECT_EQ(base_type->sensors_size(), 1);
            const auto& sensor = base_type->sensors(0);
            EXPECT_EQ(sensor.dimension_size(), 1);
            EXPECT_EQ(sensor.units().unitvalue(), pbc::units::Unit::Unknown);
            EXPECT_EQ(sensor.structure(), Sensor::SCALAR);
            Reply reply{sensor.name(), sensor.data(), ""};
            if (sensor.data() == Sensor::STRING)
                reply.value = sensor.strvalue(0);
            else if (sensor.data() == Sensor::INTEGER)
                reply.value = std::to_string(sensor.intvalue(0));
            else
                reply.value = std::to_string(sensor.doublevalue(0));
            found.push_back(reply);
        }
        outputs_->clear();
        return found;
    }

    std::filesystem::path file() const { return folder_.path() / "store.sqlite"; }
    std::vector<std::string> table() const
    {
        return sqlite_lines(file(),
                            "select coalesce(key, 'NULL'), typeof(key), coalesce(string_value, 'NULL'), "
                            "coalesce(int_value, 'NULL'), coalesce(double_value, 'NULL') from "
                            "kld_key_value_store order by rowid;");
    }

    Temporary_folder folder_;
    std::shared_ptr<ext::bst::asio::Io_service_context> pool_ =
        ext::bst::asio::Io_service_context::instance();
    std::shared_ptr<cmp::man::Component_manager> components_ = cmp::man::Component_manager::instance();
    std::shared_ptr<sch::Scheduler_engine> engine_;
    std::map<std::string, sch::Scheduler_pipe::Source_signal> sources_;
    std::shared_ptr<cmp::Component> component_;
    std::unique_ptr<Component_outputs> outputs_;
};

pbc::BaseType sensors(const std::vector<std::tuple<std::string, Sensor::DataType, std::string>>& list)
{
    pbc::BaseType message;
    message.set_sourceid("src");
    for (const auto& [name, type, value] : list)
    {
        auto& sensor = *message.add_sensors();
        if (!name.empty())
            sensor.set_name(name);
        sensor.set_data(type);
        if (type == Sensor::STRING)
            sensor.add_strvalue(value);
        else if (type == Sensor::INTEGER)
            sensor.add_intvalue(std::stoi(value));
        else if (type == Sensor::DOUBLE)
            sensor.add_doublevalue(std::stod(value));
        else if (type == Sensor::FLOAT)
            sensor.add_floatvalue(std::stof(value));
    }
    return message;
}

TEST_F(Key_value_store, makes_its_table_with_the_declared_types)
{
    EXPECT_EQ(sqlite_lines(file(), "PRAGMA table_info(kld_key_value_store);"),
              (std::vector<std::string>{"0|key|TEXT|0||1", "1|string_value|TEXT|0||0",
                                        "2|int_value|dt_int|0||0", "3|double_value|dt_double|0||0"}));
    // A dump of the empty table sends nothing.
    send("dump", pbc::BaseType());
    EXPECT_TRUE(replies().empty());
}

TEST_F(Key_value_store, keeps_the_latest_value_of_a_key_and_answers_requests_in_order)
{
    send("store", sensors({{"a", Sensor::INTEGER, "5"}}));
    EXPECT_EQ(table(), (std::vector<std::string>{"a|text|NULL|5|NULL"}));
    send("store", sensors({{"a", Sensor::STRING, "x"}, {"b", Sensor::DOUBLE, "2.5"}}));
    EXPECT_EQ(table(), (std::vector<std::string>{"a|text|x|NULL|NULL", "b|text|NULL|NULL|2.5"}));

    auto request = sensors({{"a", Sensor::STRING, ""}, {"b", Sensor::INTEGER, "0"}});
    auto& command = *request.add_commands();
    command.set_mytype(pbc::commands::Command::PTZ);
    auto& ptz = *command.MutableExtension(pbc::commands::PTZ::ptzCommand);
    ptz.add_buttonidpressed("b1");
    ptz.add_buttonidpressed("b2");
    // Another command type and a PTZ command without its extension add no key.
    request.add_commands()->set_mytype(pbc::commands::Command::PTZ);
    send("store", sensors({{"b1", Sensor::INTEGER, "1"}, {"b2", Sensor::INTEGER, "2"}}));
    send("request", request);
    EXPECT_EQ(replies(), (std::vector<Reply>{{"a", Sensor::STRING, "x"},
                                             {"b", Sensor::DOUBLE, "2.500000"},
                                             {"b1", Sensor::INTEGER, "1"},
                                             {"b2", Sensor::INTEGER, "2"}}));

    // An unknown key still gives a reply: empty name, one empty text.
    send("request", sensors({{"unknown", Sensor::STRING, ""}}));
    EXPECT_EQ(replies(), (std::vector<Reply>{{"", Sensor::STRING, ""}}));

    // The pairs outlive the component.
    stop();
    start();
    send("request", sensors({{"a", Sensor::STRING, ""}}));
    EXPECT_EQ(replies(), (std::vector<Reply>{{"a", Sensor::STRING, "x"}}));
}

TEST_F(Key_value_store, a_dump_answers_at_most_a_thousand_keys_and_leaves_nameless_rows_out)
{
    pbc::BaseType many;
    for (int i = 0; i < 1500; ++i)
    {
        auto& sensor = *many.add_sensors();
        sensor.set_name("k" + std::to_string(i));
        sensor.set_data(Sensor::INTEGER);
        sensor.add_intvalue(i);
    }
    send("store", many);
    // A sensor without a name adds a row under a NULL key each time.
    send("store", sensors({{"", Sensor::INTEGER, "7"}}));
    send("store", sensors({{"", Sensor::INTEGER, "8"}}));
    EXPECT_EQ(sqlite_value(file(), "select count(*) from kld_key_value_store where key is null;"), "2");
    send("dump", pbc::BaseType());
    const auto dumped = replies();
    ASSERT_EQ(dumped.size(), 1000u);
    for (const auto& reply : dumped)
        EXPECT_FALSE(reply.key.empty());

    // With fewer named keys than places, the dump answers every one of them.
    sqlite_lines(file(), "delete from kld_key_value_store where key like 'k1%';");
    send("dump", pbc::BaseType());
    EXPECT_EQ(replies().size(),
              std::stoul(sqlite_value(file(), "select count(key) from kld_key_value_store;")));
}

// Keys and texts that read as numbers stay the texts they were, each key
// its own row: through a request and through a dump.
TEST_F(Key_value_store, numeric_looking_keys_and_texts_come_back_as_texts)
{
    const std::vector<std::string> keys{"007", "7", "1e3", "1000", " 8", "a"};
    for (const auto& key : keys)
        send("store", sensors({{key, Sensor::STRING, "v" + key}}));
    send("store", sensors({{"42", Sensor::STRING, "007"}, {"1.50", Sensor::STRING, "3.0"}}));
    EXPECT_EQ(sqlite_value(file(), "select count(*) from kld_key_value_store where typeof(key) != 'text' or "
                                   "typeof(string_value) != 'text';"),
              "0");
    pbc::BaseType request;
    std::vector<Reply> expected;
    for (const auto& key : keys)
    {
        request.add_sensors()->set_name(key);
        expected.push_back({key, Sensor::STRING, "v" + key});
    }
    request.add_sensors()->set_name("42");
    request.add_sensors()->set_name("1.50");
    expected.push_back({"42", Sensor::STRING, "007"});
    expected.push_back({"1.50", Sensor::STRING, "3.0"});
    send("request", request);
    EXPECT_EQ(replies(), expected);
    send("dump", pbc::BaseType());
    auto dumped = replies();
    std::sort(dumped.begin(), dumped.end(), [](const Reply& a, const Reply& b) { return a.key < b.key; });
    std::sort(expected.begin(), expected.end(), [](const Reply& a, const Reply& b) { return a.key < b.key; });
    EXPECT_EQ(dumped, expected);
}

// A table that an earlier version made (declared dt_string, which SQLite
// reads as numeric affinity) keeps its types: what it stores as numbers
// ("007" as the integer 7) comes back in SQLite's form, and the dump still
// names every key with its value.
TEST_F(Key_value_store, a_table_of_an_earlier_version_keeps_its_numeric_keys)
{
    stop();
    sqlite_lines(file(), "drop table kld_key_value_store; create table kld_key_value_store(key dt_string "
                         "PRIMARY KEY, string_value dt_string, int_value dt_int, double_value dt_double);");
    start();
    send("store", sensors({{"42", Sensor::STRING, "007"}, {"1.50", Sensor::STRING, "3.0"}}));
    EXPECT_EQ(sqlite_lines(file(),
                           "select typeof(key), typeof(string_value) from kld_key_value_store order by "
                           "rowid;"),
              (std::vector<std::string>{"integer|integer", "real|integer"}));
    send("request", sensors({{"42", Sensor::STRING, ""}, {"1.50", Sensor::STRING, ""}}));
    EXPECT_EQ(replies(), (std::vector<Reply>{{"42", Sensor::STRING, "7"}, {"1.5", Sensor::STRING, "3"}}));
    send("store",
         sensors({{"007", Sensor::STRING, "bond"}, {"a", Sensor::INTEGER, "1"}, {"b", Sensor::STRING, "x"}}));
    send("dump", pbc::BaseType());
    const auto dumped = replies();
    for (const Reply& reply : std::vector<Reply>{
             {"7", Sensor::STRING, "bond"}, {"a", Sensor::INTEGER, "1"}, {"b", Sensor::STRING, "x"}})
        EXPECT_NE(std::find(dumped.begin(), dumped.end(), reply), dumped.end()) << reply.key;
}

TEST_F(Key_value_store, a_sensor_of_another_type_ends_the_store_with_one_warning)
{
    Captured_log log(log::Severity::Warning);
    send("store",
         sensors({{"A", Sensor::DOUBLE, "1.5"}, {"B", Sensor::FLOAT, "2"}, {"C", Sensor::INTEGER, "3"}}));
    EXPECT_EQ(table(), (std::vector<std::string>{"A|text|NULL|NULL|1.5"}));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "Key-Value Store 'kvs': Sensor 'B' has the data type FLOAT, which is not "
                                  "supported: 2 sensors of the message are not stored."}));
    // A sensor whose list for its type is empty is skipped; the others are stored.
    auto empty = sensors({{"D", Sensor::STRING, "d"}});
    empty.add_sensors()->set_data(Sensor::INTEGER);
    empty.mutable_sensors(1)->set_name("E");
    send("store", empty);
    EXPECT_EQ(sqlite_value(file(), "select count(*) from kld_key_value_store;"), "2");
}

TEST_F(Key_value_store, a_failed_store_is_rolled_back_and_the_next_one_committed)
{
    Captured_log log(log::Severity::Error);
    send("store", sensors({{"a", Sensor::INTEGER, "1"}}));
    // A trigger makes the second sensor's write fail after the first was written.
    sqlite_lines(file(),
                 "create trigger refuse before insert on kld_key_value_store when new.key = 'bad' begin "
                 "select raise(abort, 'refused'); end;");
    send("store", sensors({{"a", Sensor::INTEGER, "2"}, {"bad", Sensor::INTEGER, "3"}}));
    EXPECT_EQ(table(), (std::vector<std::string>{"a|text|NULL|1|NULL"}));
    bool logged = false;
    for (const auto& line : log.messages())
        logged = logged || line.find("Exception while processing an input message: ") != std::string::npos;
    EXPECT_TRUE(logged) << testing::PrintToString(log.messages());
    send("store", sensors({{"a", Sensor::INTEGER, "4"}, {"b", Sensor::INTEGER, "5"}}));
    EXPECT_EQ(table(), (std::vector<std::string>{"a|text|NULL|4|NULL", "b|text|NULL|5|NULL"}));
}

} // namespace
} // namespace keldo::test
