/*
 * Pins down the texts and numbers in the behavior, sensor data type and unit tables, and the
 * options that are built from them. A table maps a number to a storage text, a display text and a
 * description, and maps a storage text back to its number. The option functions append a key and a
 * value to a catalog entry, so the last test reads the entry back by index in call order.
 */
#include "keldo/cmp/network_behaviors.h"

#include "keldo/exception.h"
#include "keldo/pb/controlmessages/v1/OutputCatalog.pb.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{

using keldo::cmp::Network_reader_behavior;
using keldo::cmp::Network_writer_behavior;

TEST(Network_behaviors, WriterStorageAndDisplayTexts)
{
    const auto& table = keldo::cmp::network_writer_behaviors();
    EXPECT_EQ(table.values().size(), 9u);
    EXPECT_EQ(table.storage_text(Network_writer_behavior::Server_fast), "Server_fast");
    EXPECT_EQ(table.storage_text(Network_writer_behavior::Client_fast), "Client_fast");
    EXPECT_EQ(table.storage_text(Network_writer_behavior::Push), "Push");
    EXPECT_EQ(table.display_text(Network_writer_behavior::Push).str(), "Push");
    // The display text may differ from the storage text: Router_dealer is stored with an
    // underscore but shown with a slash.
    EXPECT_EQ(table.display_text(Network_writer_behavior::Router_dealer).str(), "Router/Dealer");
    EXPECT_EQ(table.value_from_storage_string("Publish_subscribe_slow"), 1);
}

TEST(Network_behaviors, ReaderStorageTextsAreExact)
{
    const auto& table = keldo::cmp::network_reader_behaviors();
    EXPECT_EQ(table.values().size(), 4u);
    EXPECT_EQ(table.value_from_storage_string("Read"), 3);
    EXPECT_EQ(table.value_from_storage_string("subscribe"), 1);
    // Storage texts are matched by case, and a text that does not match throws instead of giving a
    // default number.
    EXPECT_THROW(table.value_from_storage_string("read"), keldo::Bad_enum_storage_string);
    EXPECT_EQ(table.description(Network_reader_behavior::Publish).str(),
              "[UNUSED] Publish messages on the network, open a port.");
}

TEST(Network_behaviors, SensorDataTypesFollowTheSchema)
{
    const auto& table = keldo::cmp::sensor_data_types();
    ASSERT_EQ(table.values().size(), 8u);
    // With distinct values in ascending order, eight entries from 0 to 7 leave no gap.
    EXPECT_EQ(*table.values().begin(), 0);
    EXPECT_EQ(*table.values().rbegin(), 7);
    EXPECT_EQ(table.storage_text(6), "UNSIGNED_INTEGER");
    EXPECT_EQ(table.display_text(6).str(), "UNSIGNED_INTEGER");
    EXPECT_EQ(table.description(0).str(), "UNKNOWN_DATATYPE");
}

TEST(Network_behaviors, UnitsHoldOnlyTheSchemaNumbersBelowHundred)
{
    const auto& table = keldo::cmp::units();
    EXPECT_EQ(table.storage_text(0), "UNKNOWN_UNITTYPE");
    EXPECT_EQ(table.storage_text(2), "Degree");
    EXPECT_EQ(table.storage_text(63), "minute");
    // The unit numbers are not contiguous, so a loop from the first to the last value would hit
    // numbers that the table does not contain.
    for (int absent = 6; absent <= 21; ++absent)
        EXPECT_FALSE(table.contains(absent)) << absent;
    EXPECT_LT(*table.values().rbegin(), 100);
}

TEST(Network_behaviors, OptionsAreAppendedWithTheTableText)
{
    keldo::pb::controlmessages::v1::OutputCatalogEntry entry;
    const auto& writers = keldo::cmp::network_writer_behaviors();
    keldo::cmp::add_network_writer_behavior_option(
        writers.enum_from_storage_string<Network_writer_behavior>("Router_dealer"), entry);
    keldo::cmp::add_network_reader_behavior_option(Network_reader_behavior::Pull, entry);
    keldo::cmp::add_filename_stem_option("recording", entry);
    ASSERT_EQ(entry.options_size(), 3);
    EXPECT_EQ(entry.options(0).key(), "network_behavior");
    EXPECT_EQ(entry.options(0).value(), "Router_dealer");
    EXPECT_EQ(entry.options(1).value(), "pull");
    EXPECT_EQ(entry.options(2).key(), "filename_stem");
    EXPECT_EQ(entry.options(2).value(), "recording");
    // The number 9 is not among the nine writer behaviors. The call throws without leaving a
    // partial option behind, so the entry keeps its three options.
    EXPECT_THROW(
        keldo::cmp::add_network_writer_behavior_option(static_cast<Network_writer_behavior>(9), entry),
        std::out_of_range);
    EXPECT_EQ(entry.options_size(), 3);
}

} // namespace
