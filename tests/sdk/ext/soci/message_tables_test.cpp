// The texts of the schema-derived tables for both drivers, the naming rules,
// and the connection parameters that SOCI gets for a libpq connection string.
#include "keldo/ext/soci/message_tables.h"
#include "keldo/ext/soci/session.h"
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/coordinates/Coordinate.pb.h"

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <soci/soci-backend.h>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;
using ext::soci::Message_tables;

// Compares whole generated texts, so even a changed space, quote or column order fails here. A new
// Message_tables writes SQLite statements, and reset() with a Pg_driver makes it write PostgreSQL
// ones. The descriptor, the parent table and the field name decide the table name, which then
// appears in the create and insert texts and in the reference column of child tables. The naming
// functions and postgresql_parameters() need no Message_tables and are called directly.
TEST(Message_tables, root_and_element_texts_follow_the_driver)
{
    Message_tables sqlite;
    const auto& root = sqlite.statements_for_message(*pbc::BaseType::descriptor(), "", "");
    EXPECT_EQ(root.table, "kld_basetype");
    EXPECT_EQ(root.name, "basetype");
    EXPECT_EQ(root.full_name, "keldo.pb.container.v1.BaseType");
    EXPECT_EQ(root.create,
              "create table if not exists kld_basetype(\n_id INTEGER PRIMARY KEY,\n\"sourceid\" TEXT);");
    EXPECT_EQ(root.insert, "insert into kld_basetype(\"sourceid\") values(:sourceid)");
    // A field with its own table hangs below the table passed in: that name plus the lower-cased
    // field name gives the table, and the name plus "_id" gives the column that refers to the
    // parent row.
    const auto& strvalue = sqlite.statements_for_field(
        *pbc::sensors::Sensor::descriptor()->FindFieldByName("StrValue"), "kld_basetype_sensors");
    EXPECT_EQ(strvalue.table, "kld_basetype_sensors_strvalue");
    EXPECT_EQ(strvalue.create,
              "create table if not exists kld_basetype_sensors_strvalue(\n_id INTEGER PRIMARY KEY,\n"
              "kld_basetype_sensors_id INTEGER REFERENCES kld_basetype_sensors(_id),\n"
              "\"strvalue\" TEXT);");
    EXPECT_EQ(strvalue.insert,
              "insert into kld_basetype_sensors_strvalue(kld_basetype_sensors_id, \"strvalue\") "
              "values(:kld_basetype_sensors_id, :strvalue)");

    Message_tables postgresql;
    postgresql.reset(std::make_shared<ext::soci::Pg_driver>());
    const auto& pg_root = postgresql.statements_for_message(*pbc::BaseType::descriptor(), "", "");
    // PostgreSQL inserts end in "returning _id", so the statement itself yields the new row's key;
    // the SQLite texts above have no such clause.
    EXPECT_EQ(pg_root.insert, "insert into kld_basetype(\"sourceid\") values(:sourceid) returning _id;");
    const auto& sensors =
        postgresql.statements_for_message(*pbc::sensors::Sensor::descriptor(), "kld_basetype", "sensors");
    EXPECT_EQ(sensors.create, "create table if not exists kld_basetype_sensors(\n_id bigserial PRIMARY KEY,\n"
                              "kld_basetype_id bigserial REFERENCES kld_basetype(_id),\n\"name\" text,\n"
                              "\"structure\" integer,\n\"data\" integer);");
    EXPECT_EQ(sensors.insert,
              "insert into kld_basetype_sensors(kld_basetype_id, \"name\", \"structure\", \"data\") "
              "values(:kld_basetype_id, :name, :structure, :data) returning _id;");
}

TEST(Message_tables, names_of_more_than_sixty_characters_are_shortened)
{
    const std::string parent_of_60 = "kld_" + std::string(51, 'p'); // + "_" + "abcd" = 60
    // Sixty characters are still allowed: 4 + 51 + 1 + 4.
    EXPECT_EQ(ext::soci::table_name("kld_", parent_of_60, "abcd"), parent_of_60 + "_abcd");
    // One character more and the parent part is replaced by the length of the full name, here 61,
    // while the prefix and the field part stay whole.
    EXPECT_EQ(ext::soci::table_name("kld_", parent_of_60, "abcde"), "kld_61_abcde");
    // The parent has 35 characters and the field 40, so with the underscore the full name would
    // have 76.
    EXPECT_EQ(ext::soci::table_name("kld_", "kld_basetype_coordinates_attributes",
                                    "genericattribute_genericattributemessage"),
              "kld_76_genericattribute_genericattributemessage");
    EXPECT_EQ(ext::soci::enum_table_name("kld_", *pbc::coordinates::Coordinate::Type_descriptor()),
              "kld_coordinate_type_enum");
    EXPECT_EQ(ext::soci::enum_table_name("kld_", *pbc::sensors::Sensor::DataType_descriptor()),
              "kld_sensor_datatype_enum");
}

TEST(Postgresql_parameters, reach_soci_as_a_uri_that_keeps_every_character)
{
    // libpq unescapes the quoted value to a b'c\d"e first; the characters that would end or split
    // a URI parameter are then percent-encoded.
    EXPECT_EQ(ext::soci::postgresql_parameters("host='h' port=5 user='u' password='a b\\'c\\\\d\"e'")
                  .get_connect_string(),
              "postgresql://?user=u&password=a%20b%27c%5Cd%22e&host=h&port=5");
    try
    {
        ext::soci::postgresql_parameters("host=h password='unterminated secret");
        ADD_FAILURE() << "no exception";
    }
    catch (const ::soci::soci_error& e)
    {
        // The exception text may end up in a log, so it must not quote the connection string with
        // its password.
        EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace keldo::test
