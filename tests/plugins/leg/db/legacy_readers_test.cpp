// The Frames, Recordings and Image Index Entries readers against the tables
// frames, recordings and image_index_entries that the test makes in a
// PostgreSQL server of its own; the test sends them Database_messages and
// chains them as the media server does.
#include "keldo/auth/default_credentials.h"
#include "keldo/cmp/leg/db/database_message.h"
#include "keldo/cmp/plg/leg/db/database_component_implementation.h"

#include "support/captured_log.h"
#include "support/component/component_outputs.h"
#include "support/component/plugin_components.h"
#include "support/peers/database_clients.h"

#include <boost/uuid/string_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

using cmp::leg::db::Database_message;
namespace lt = boost::local_time;

const std::string frame_guid = "0f8fad5b-d9cb-469f-a165-70867728950e";

// The superuser "postgres" has the built-in default password, so that
// readers with their default user and password log in.
Postgres_server& server()
{
    static Postgres_server instance(auth::default_credentials("database").password);
    static const bool made = []
    {
        instance.psql("create database \"Vantorel\"; create database zoned;");
        const std::string frames_columns =
            "id bigint, recordingid integer, guid uuid, a double precision, b double precision, c double "
            "precision, d double precision, e double precision, f double precision, g text, h text, ";
        instance.psql(
            "create table frames(" + frames_columns +
                "taken text, i integer, j bigint, k integer);"
                "insert into frames values(1, 7, '" +
                frame_guid +
                "', 1.5, null, 3, 4, 5, 6, 'left', null, '2021-03-04T05:06:07.25UTC+01', 13, null, 15);"
                "insert into frames values(2, 7, '11111111-2222-4333-8444-555555555555', null, null, "
                "null, null, null, null, null, null, '2021-03-04T05:06:07', 0, 14, 0);"
                "insert into frames values(3, 8, '22222222-2222-4333-8444-555555555555', null, null, "
                "null, null, null, null, null, null, 'yester' || chr(10) || 'day', 0, 14, 0);"
                "insert into frames values(4, 9, '33333333-2222-4333-8444-555555555555', null, null, "
                "null, null, null, null, null, null, null, null, 14, 0);"
                "create table recordings(id integer, recordingdirectory text, fileformat integer, "
                "directoryid bigint);"
                "insert into recordings values(7, '/recordings/seven', 2, null);"
                "create table image_index_entries(id bigint, frame_id bigint, name text, position bigint);"
                "insert into image_index_entries select n, 1, 'image' || n, n * 10 from "
                "generate_series(1, 1500) n;"
                "insert into image_index_entries values(9000, 2, 'other', 0);",
            "Vantorel");
        instance.psql(
            "create table frames(" + frames_columns +
                "taken timestamptz, i integer, j bigint, k integer);"
                "insert into frames values(1, 7, '" +
                frame_guid +
                "', null, null, null, null, null, null, null, null, '2021-03-04 05:06:07.25+05:30', 0, "
                "null, 0);",
            "zoned");
        return true;
    }();
    (void)made;
    return instance;
}

class Legacy_readers : public testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(server().running()); }

    // A started reader of the plugin on the test's server, with its own
    // settings of the other connection properties.
    std::shared_ptr<cmp::Component>
    reader(const std::string& plugin, const std::string& name,
           const std::vector<std::pair<std::string, std::string>>& settings = {})
    {
        auto component = create_plugin_component(built_plugin_path(plugin), name);
        set_value(*component, "host", std::string("127.0.0.1"));
        set_value(*component, "port", static_cast<std::uint32_t>(server().port()));
        for (const auto& [key, value] : settings)
            set_value(*component, key, value);
        EXPECT_TRUE(component->initialize_component(cmp::Component_context()));
        EXPECT_TRUE(component->start_component());
        return component;
    }

    static std::shared_ptr<Database_message> frame_request(std::int32_t recording, const std::string& guid)
    {
        auto message = std::make_shared<Database_message>();
        message->set_frame_key(std::make_shared<cmp::leg::db::Frame_key>(
            cmp::leg::db::Frame_key{recording, boost::uuids::string_generator()(guid)}));
        return message;
    }

    // The one message that the reader sent for the input.
    static std::shared_ptr<const Database_message> answer(cmp::Component& reader,
                                                          const std::shared_ptr<Database_message>& input)
    {
        Component_outputs outputs(reader);
        EXPECT_TRUE(reader.receive("input", input, {}));
        const auto sent = outputs.on("output");
        EXPECT_EQ(sent.size(), 1u);
        return sent.empty() ? nullptr : cmp::message_cast<Database_message>(sent.front());
    }
};

TEST_F(Legacy_readers,
       a_frames_reader_chained_to_an_image_index_entries_reader_gives_the_first_thousand_entries)
{
    const auto frames = reader("leg_db_frames", "ftr");
    const auto images = reader("leg_db_images", "iier");
    Component_outputs outputs(*images);
    const auto link =
        frames->connect_output("output", [&](const cmp::Component::Input_message& message, const std::string&)
                               { images->receive("input", message, {}); });
    ASSERT_TRUE(frames->receive("input", frame_request(7, frame_guid), {}));
    const auto sent = outputs.on("output");
    ASSERT_EQ(sent.size(), 1u);
    const auto message = cmp::message_cast<Database_message>(sent[0]);
    EXPECT_EQ(message->get_source_id(), "iier");

    ASSERT_TRUE(message->frame());
    const auto& frame = *message->frame();
    EXPECT_EQ(frame.id, 1);
    EXPECT_EQ(frame.recording_id, 7);
    EXPECT_EQ(boost::uuids::to_string(*frame.guid), frame_guid);
    EXPECT_EQ(frame.reals[0], 1.5);
    EXPECT_FALSE(frame.reals[1]);
    EXPECT_EQ(frame.texts[0], std::string("left"));
    EXPECT_FALSE(frame.texts[1]);
    ASSERT_TRUE(frame.date_time);
    EXPECT_EQ(frame.date_time->utc_time(), boost::posix_time::time_from_string("2021-03-04 04:06:07.25"));
    EXPECT_EQ(frame.integer_13, 13);
    EXPECT_FALSE(frame.integer_14);
    EXPECT_EQ(frame.integer_15, 15);

    ASSERT_TRUE(message->image_index_entries());
    const auto& entries = message->image_index_entries()->entries;
    ASSERT_EQ(entries.size(), 1000u);
    EXPECT_EQ(entries[0]->column_2, 1);
    EXPECT_EQ(entries[0]->column_3.rfind("image", 0), 0u);
}

TEST_F(Legacy_readers, a_missing_frame_empties_the_slot_and_a_message_without_key_passes)
{
    const auto frames = reader("leg_db_frames", "ftr");
    const auto images = reader("leg_db_images", "iier");
    auto earlier = std::make_shared<keldo::leg::db::Frame>();
    earlier->id = 2;

    auto missing = frame_request(7, "99999999-2222-4333-8444-555555555555");
    missing->set_frame(earlier);
    const auto not_found = answer(*frames, missing);
    ASSERT_TRUE(not_found);
    EXPECT_FALSE(not_found->frame());
    EXPECT_EQ(not_found->frame_key(), missing->frame_key());
    // No frame and no frame id: the images reader passes the message on unchanged.
    const auto passed = answer(*images, std::const_pointer_cast<Database_message>(not_found));
    ASSERT_TRUE(passed);
    EXPECT_FALSE(passed->image_index_entries());

    auto without_key = std::make_shared<Database_message>();
    without_key->set_frame(earlier);
    const auto kept = answer(*frames, without_key);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->frame(), earlier);
    // The frame's id serves as frame id; a frame id given wins over it.
    const auto listed = answer(*images, std::const_pointer_cast<Database_message>(kept));
    ASSERT_TRUE(listed && listed->image_index_entries());
    EXPECT_EQ(listed->image_index_entries()->entries.size(), 1u);
    auto by_id = std::make_shared<Database_message>(*kept);
    by_id->set_frame_id(std::make_shared<const std::int64_t>(42));
    const auto none = answer(*images, by_id);
    ASSERT_TRUE(none && none->image_index_entries());
    EXPECT_TRUE(none->image_index_entries()->entries.empty());
}

TEST_F(Legacy_readers, a_recordings_reader_finds_a_recording_by_its_id)
{
    const auto recordings = reader("leg_db_recordings", "rtr");
    auto request = std::make_shared<Database_message>();
    request->set_recording_id(std::make_shared<const std::int32_t>(7));
    const auto found = answer(*recordings, request);
    ASSERT_TRUE(found && found->recording());
    EXPECT_EQ(found->recording()->recordingdirectory, std::filesystem::path("/recordings/seven"));
    EXPECT_EQ(found->recording()->fileformat, 2);
    EXPECT_FALSE(found->recording()->directoryid);
    request->set_recording_id(std::make_shared<const std::int32_t>(8));
    const auto missing = answer(*recordings, request);
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->recording());
}

TEST_F(Legacy_readers, column_twelve_reads_in_both_text_forms_and_otherwise_as_no_date_time)
{
    Captured_log log(log::Severity::Warning);
    const auto text_frames = reader("leg_db_frames", "ftr");
    // Without a fraction (and without zone) the text reads with ".0" added, in UTC.
    const auto whole = answer(*text_frames, frame_request(7, "11111111-2222-4333-8444-555555555555"));
    ASSERT_TRUE(whole && whole->frame() && whole->frame()->date_time);
    EXPECT_EQ(whole->frame()->date_time->utc_time(),
              boost::posix_time::time_from_string("2021-03-04 05:06:07"));
    const auto unread = answer(*text_frames, frame_request(8, "22222222-2222-4333-8444-555555555555"));
    ASSERT_TRUE(unread && unread->frame() && unread->frame()->date_time);
    EXPECT_TRUE(unread->frame()->date_time->is_not_a_date_time());
    ASSERT_EQ(log.messages().size(), 1u);
    // The database's text is quoted on one line.
    EXPECT_EQ(log.messages()[0].find('\n'), std::string::npos) << log.messages()[0];

    const auto zoned_frames = reader("leg_db_frames", "zoned", {{"dbname", "zoned"}});
    const auto zoned = answer(*zoned_frames, frame_request(7, frame_guid));
    ASSERT_TRUE(zoned && zoned->frame() && zoned->frame()->date_time);
    // PostgreSQL gives the stored instant in its session's zone; it is the same instant.
    EXPECT_EQ(zoned->frame()->date_time->utc_time(),
              boost::posix_time::time_from_string("2021-03-03 23:36:07.25"));
}

TEST_F(Legacy_readers, a_password_with_a_blank_a_quote_and_a_backslash_logs_in_and_is_never_logged)
{
    const std::string password = "p w'q\\x";
    server().psql("create role odd login password 'p w''q\\x'; grant select on recordings to odd;",
                  "Vantorel");
    Captured_log log;
    const auto recordings = reader("leg_db_recordings", "rtr", {{"user", "odd"}, {"password", password}});
    auto request = std::make_shared<Database_message>();
    request->set_recording_id(std::make_shared<const std::int32_t>(7));
    const auto found = answer(*recordings, request);
    ASSERT_TRUE(found && found->recording());

    // A wrong one is refused at start without showing either.
    const auto refused = create_plugin_component(built_plugin_path("leg_db_recordings"), "refused");
    set_value(*refused, "host", std::string("127.0.0.1"));
    set_value(*refused, "port", static_cast<std::uint32_t>(server().port()));
    set_value(*refused, "user", std::string("odd"));
    set_value(*refused, "password", std::string("p w'q\\y"));
    ASSERT_TRUE(refused->initialize_component(cmp::Component_context()));
    EXPECT_FALSE(refused->start_component());
    bool reported = false;
    for (const auto& line : log.lines())
    {
        reported =
            reported || line.find("Exception during start: Cannot establish connection") != std::string::npos;
        EXPECT_EQ(line.find("p w"), std::string::npos) << line;
        EXPECT_EQ(line.find(auth::default_credentials("database").password), std::string::npos) << line;
    }
    EXPECT_TRUE(reported) << testing::PrintToString(log.lines());
}

TEST_F(Legacy_readers, with_all_defaults_the_connect_string_names_the_built_in_user_and_password)
{
    const auto& defaults = auth::default_credentials("database");
    EXPECT_EQ(cmp::plg::leg::db::make_connect_string("localhost", 5432, "Vantorel", defaults.user,
                                                     defaults.password),
              "host='localhost' port=5432 dbname='Vantorel' user='postgres' password='" + defaults.password +
                  "'");
    EXPECT_EQ(cmp::plg::leg::db::make_connect_string("h", 1, "d", "", "a'b\\c"),
              "host='h' port=1 dbname='d' user='' password='a\\'b\\\\c'");
    const auto frames = create_plugin_component(built_plugin_path("leg_db_frames"), "ftr");
    const auto& properties = frames->properties();
    EXPECT_EQ(std::get<std::string>(properties.get_property("user")->get_value()), defaults.user);
    EXPECT_EQ(std::get<std::string>(properties.get_property("password")->get_value()), defaults.password);
    EXPECT_TRUE(properties.get_property("password")->is_secret());
    // Only host and port differ from the defaults here, and the reader logs in.
    const auto recordings = reader("leg_db_recordings", "rtr");
    auto request = std::make_shared<Database_message>();
    request->set_recording_id(std::make_shared<const std::int32_t>(7));
    EXPECT_TRUE(answer(*recordings, request));
}

TEST_F(Legacy_readers, a_null_in_a_required_column_sends_nothing)
{
    Captured_log log(log::Severity::Error);
    const auto frames = reader("leg_db_frames", "ftr");
    Component_outputs outputs(*frames);
    // Frame 4 has no value in its column 13.
    frames->receive("input", frame_request(9, "33333333-2222-4333-8444-555555555555"), {});
    EXPECT_EQ(outputs.count(), 0u);
    bool reported = false;
    for (const auto& line : log.messages())
        reported =
            reported || line.find("Exception while processing an input message: Null value fetched and no "
                                  "indicator defined") != std::string::npos;
    EXPECT_TRUE(reported) << testing::PrintToString(log.messages());
    // The connection serves the next message.
    frames->receive("input", frame_request(7, frame_guid), {});
    EXPECT_EQ(outputs.count(), 1u);
}

TEST(Legacy_reader_plugins, describe_themselves_and_refuse_stored_values)
{
    for (const auto& [plugin, display, label] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"leg_db_frames", "Frames Table Reader", "FTR"},
             {"leg_db_recordings", "Recordings Table Reader", "RTR"},
             {"leg_db_images", "Image Index Entries Reader", "IIER"}})
    {
        const auto component = create_plugin_component(built_plugin_path(plugin), "r");
        const auto& info = component->get_component_info();
        EXPECT_EQ(info.display_name().str(), display);
        EXPECT_EQ(
            info.description().str(),
            "This component provides database functionality required by the Keldo Media Server.\n\nNote that "
            "the types of input and output messages of the " +
                display + " are not compatible with most other components.");
        EXPECT_NE(info.icon().find(">" + label + "<"), std::string::npos) << info.icon();
        const auto ids = component->properties().get_property_ids();
        EXPECT_EQ(std::vector<std::string>(ids.end() - 5, ids.end()),
                  (std::vector<std::string>{"host", "port", "dbname", "user", "password"}));
        cmp::Property_id_to_value_map values;
        values["instance_id"].values = {std::string("r")};
        values["component_start_failure_handling"].values = {std::string("Abort_starting_pipeline")};
        values["user_data"].values = {std::string()};
        EXPECT_THROW(create_plugin_component(built_plugin_path(plugin), "r", &values),
                     cmp::Component_construction_from_properties_not_supported);
    }
}

} // namespace
} // namespace keldo::test
