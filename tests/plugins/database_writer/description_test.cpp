// The Database Writer's description, its properties and what it refuses.
#include "writer_support.h"

#include "keldo/cmp/pb/property_protobuf.h"
#include "keldo/exception.h"
#include "keldo/pb/controlmessages/v1/Properties.pb.h"

#include "support/component/probe_component.h"

#include <gtest/gtest.h>

namespace keldo::test
{
namespace
{

TEST(Database_writer, describes_itself_with_its_four_settings)
{
    Writer writer("sqlite", "dbfile");
    const auto& info = writer.component().get_component_info();
    EXPECT_EQ(info.type_name(), "keldo::cmp::plg::database_writer::Database_writer");
    EXPECT_EQ(info.display_name().str(), "Database Writer");
    EXPECT_EQ(info.processing_policy(), 1);
    // The test compares accepts with true and the next line wants no output pipes: the component
    // takes messages in and passes none on.
    EXPECT_EQ(info.input_pipes().at("in").type_set().accepts("base_type_safe"), true);
    EXPECT_TRUE(info.output_pipes().empty());
    // Stops the test unless there is exactly one keyword, because the next line indexes the first.
    ASSERT_EQ(info.keywords().size(), 1u);
    EXPECT_EQ(info.keywords()[0].id(), "database");
    EXPECT_NE(info.icon().find("<title>database_writer</title>"), std::string::npos);
    EXPECT_NE(info.description().str().find("    host=localhost port=5432 dbname=my_databse user=my_user  "
                                            "password=ze_lantorwi\n"),
              std::string::npos);

    const auto ids = writer.component().properties().get_property_ids();
    // Compares only the last four ids, in their order, so ids listed before them do not matter. A
    // new property placed after buffer_size shifts the window and fails here.
    EXPECT_EQ(std::vector<std::string>(ids.end() - 4, ids.end()),
              (std::vector<std::string>{"connection_parameters", "database_backend", "database_model_version",
                                        "buffer_size"}));
    const auto backend = writer.component().properties().get_property("database_backend");
    // Must hold before the entries are read through the pointer below.
    ASSERT_NE(backend->valid_values(), nullptr);
    EXPECT_EQ(backend->valid_values()->entries().size(), 3u);
    // "mysql" is refused when the value is set, not later at the start of the writer.
    EXPECT_THROW(backend->set_value(std::string("mysql")), cmp::Bad_property_value);

    // The connection text may hold a password: clients see the mask.
    const auto connection = writer.component().properties().get_property("connection_parameters");
    // The secret flag alone does not prove that the text stays hidden, so the definition built for
    // clients is examined too.
    EXPECT_TRUE(connection->is_secret());
    keldo::pb::controlmessages::v1::PipelineComponentPropertyDefinition definition;
    cmp::pb::to_property_definition("connection_parameters", *connection, definition);
    // "dbfile" is the connection text given to the writer at the top. The search covers the whole
    // printed definition, so the text may not show up in some other field either.
    EXPECT_EQ(definition.ShortDebugString().find("dbfile"), std::string::npos)
        << definition.ShortDebugString();
}

TEST(Database_writer, refuses_construction_from_stored_values)
{
    const auto values = base_values("w");
    EXPECT_THROW(create_plugin_component(built_plugin_path("database_writer"), "w", &values),
                 cmp::Component_construction_from_properties_not_supported);
}

} // namespace
} // namespace keldo::test
