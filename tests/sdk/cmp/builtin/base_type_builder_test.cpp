#include "keldo/cmp/builtin/base_type_builder.h"

#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{

using namespace keldo::cmp::builtin;
using pbc::sensors::Sensor;

TEST(Base_type_builder, StartsWithOneTimeCoordinateOfNow)
{
    const auto before = now_microseconds_since_epoch();
    Base_type_builder builder{std::string()};
    const auto after = now_microseconds_since_epoch();

    const pbc::BaseType& container = *builder.container();
    ASSERT_EQ(container.coordinates_size(), 1);
    const auto& coordinate = container.coordinates(0);
    EXPECT_EQ(coordinate.mytype(), pbc::coordinates::Coordinate::Time);
    EXPECT_FALSE(coordinate.has_systemcoordinate());
    const auto& time = coordinate.GetExtension(pbc::coordinates::Time::coordinate);
    EXPECT_EQ(time.source(), pbc::coordinates::Time::Grabber);
    EXPECT_EQ(time.format(), pbc::coordinates::Time::UtcEpoch);
    EXPECT_FALSE(time.has_cyclelength());
    EXPECT_GE(time.stamp(), before);
    EXPECT_LE(time.stamp(), after);
    EXPECT_EQ(time.stamp(), builder.time_stamp());
}

TEST(Base_type_builder, TimeStampIsMicrosecondsSince1970)
{
    const auto expected = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    const auto stamp = static_cast<long long>(now_microseconds_since_epoch());
    EXPECT_LT(std::llabs(stamp - expected), 10'000'000LL);
}

TEST(Base_type_builder, DataEntriesGetTheStreamIndices)
{
    Base_type_builder one{std::string()};
    one.add_data_bytes("abc");
    ASSERT_EQ(one.container()->data(0).streamindices_size(), 1);
    EXPECT_EQ(one.container()->data(0).streamindices(0), "");
    EXPECT_EQ(one.container()->data(0).buffer(), "abc");

    Base_type_builder none{std::vector<std::string>{}};
    none.add_data_bytes("x");
    EXPECT_EQ(none.container()->data(0).streamindices_size(), 0);

    Base_type_builder two{std::vector<std::string>{"1", "2"}};
    two.add_data_bytes("x");
    two.add_data_bytes("y");
    EXPECT_EQ(two.container()->data(1).streamindices_size(), 2);
    EXPECT_EQ(two.container()->data(1).streamindices(1), "2");
}

TEST(Base_type_builder, TheLastValueSetterDecidesTheDataType)
{
    Base_type_builder builder{std::string()};
    builder.add_sensor().add_int_value(4).add_double_value(2.5);
    const Sensor& sensor = builder.container()->sensors(0);
    EXPECT_EQ(sensor.intvalue_size(), 1);
    EXPECT_EQ(sensor.doublevalue_size(), 1);
    EXPECT_EQ(sensor.data(), Sensor::DOUBLE);

    struct Case
    {
        Sensor_handle (*add)(Sensor_handle);
        Sensor::DataType type;
    };
    const Case cases[] = {
        {[](Sensor_handle h) { return h.add_string_value("s"); }, Sensor::STRING},
        {[](Sensor_handle h) { return h.add_int_value(1); }, Sensor::INTEGER},
        {[](Sensor_handle h) { return h.add_double_value(1); }, Sensor::DOUBLE},
        {[](Sensor_handle h) { return h.add_float_value(1); }, Sensor::FLOAT},
        {[](Sensor_handle h) { return h.add_long_value(1); }, Sensor::LONG},
        {[](Sensor_handle h) { return h.add_unsigned_int_value(1); }, Sensor::UNSIGNED_INTEGER},
        {[](Sensor_handle h) { return h.add_unsigned_long_value(1); }, Sensor::UNSIGNED_LONG},
    };
    for (const Case& c : cases)
    {
        Base_type_builder b{std::string()};
        const Sensor_handle h = c.add(b.add_sensor().add_dimension(1));
        EXPECT_EQ(h.sensor().data(), c.type);
        EXPECT_EQ(h.sensor().dimension_size(), 1);
    }
}

TEST(Base_type_builder, SensorTextsUnitsAndSystemInformation)
{
    Base_type_builder builder{std::string()};
    builder.set_source_id("cam");
    builder.add_sensor().set_name("n").set_unit(pbc::units::Unit::A).set_structure(Sensor::VECTOR);
    builder.add_system_info()
        .set_cpu_usage(12.5f)
        .add_cpu_info("cpu0", 40.0)
        .add_space_info("/", 100, 60, 70);
    builder.add_data_bytes("hi").mutable_metadata().set_text_codec(pbc::data::Codec::ASCII);

    const auto container = builder.take_container();
    EXPECT_EQ(builder.container(), nullptr);
    EXPECT_TRUE(container->IsInitialized());
    EXPECT_EQ(container->sourceid(), "cam");
    EXPECT_EQ(container->sensors(0).units().unitvalue(), pbc::units::Unit::A);
    EXPECT_EQ(container->sensors(0).structure(), Sensor::VECTOR);
    EXPECT_EQ(container->sensors(0).name(), "n");
    const auto& info = container->systeminfo(0);
    EXPECT_FLOAT_EQ(info.cpuusage(), 12.5f);
    EXPECT_EQ(info.cpu(0).label(), "cpu0");
    EXPECT_EQ(info.diskspaceinfo(0).capacity(), 100u);
    EXPECT_EQ(info.diskspaceinfo(0).available(), 60u);
    EXPECT_EQ(info.diskspaceinfo(0).free(), 70u);
    const auto& codec = container->data(0).metadata().codec();
    EXPECT_EQ(codec.majortype(), pbc::data::Codec::TEXT);
    EXPECT_EQ(codec.textencoding(), pbc::data::Codec::ASCII);
}

TEST(Base_type_builder, DoubleSensorsAreScalarsForOneValueAndVectorsOtherwise)
{
    Base_type_builder builder{std::string()};
    builder.add_double_sensor("one", {2.5}, pbc::units::Unit::Degree);
    builder.add_double_sensor("three", {3.0, 2.0, 1.0}, pbc::units::Unit::Radian);
    const auto container = builder.take_container();
    ASSERT_EQ(container->sensors_size(), 2);
    EXPECT_EQ(container->sensors(0).ShortDebugString(),
              "Name: \"one\" Units { UnitValue: Degree } Structure: SCALAR Data: DOUBLE DoubleValue: 2.5 "
              "Dimension: 1");
    EXPECT_EQ(container->sensors(1).ShortDebugString(),
              "Name: \"three\" Units { UnitValue: Radian } Structure: VECTOR Data: DOUBLE DoubleValue: 3 "
              "DoubleValue: 2 DoubleValue: 1 Dimension: 3");
}

TEST(Base_type_builder, MakesAMessageOnlyOnce)
{
    Base_type_builder builder{std::string()};
    builder.set_source_id("s");
    const auto message = builder.make_message();
    EXPECT_EQ(message->get_type(), "base_type_safe");
    EXPECT_EQ(message->get_base_type_safe()->read()->sourceid(), "s");
    EXPECT_THROW(builder.make_message(), keldo::Invalid_pointer);
}

pbc::BaseType media_container(bool metadata, bool media_codec, bool extension)
{
    pbc::BaseType base_type;
    base_type.set_sourceid("");
    auto* data = base_type.add_data();
    if (!metadata)
        return base_type;
    auto* codec = data->mutable_metadata()->mutable_codec();
    codec->set_majortype(pbc::data::Codec::MEDIA);
    if (media_codec)
        codec->set_mediacodec(pbc::data::Codec::VIDEO);
    auto* properties = codec->mutable_properties();
    if (extension)
        properties->MutableExtension(pbc::data::MediaCodecProperties::MediaProperties);
    return base_type;
}

TEST(Set_media_codec_tag, WritesOnlyIntoACompleteMediaDescription)
{
    auto complete = media_container(true, true, true);
    EXPECT_TRUE(set_media_codec_tag(complete, 0x56595559, 0));
    EXPECT_EQ(complete.data(0)
                  .metadata()
                  .codec()
                  .properties()
                  .GetExtension(pbc::data::MediaCodecProperties::MediaProperties)
                  .codectag(),
              0x56595559);

    struct Case
    {
        pbc::BaseType container;
        std::int32_t index;
    };
    Case cases[] = {
        {media_container(true, true, true), -1}, {media_container(true, true, true), 1},
        {media_container(false, true, true), 0}, {media_container(true, false, true), 0},
        {media_container(true, true, false), 0},
    };
    for (Case& c : cases)
    {
        const std::string before = c.container.SerializePartialAsString();
        EXPECT_FALSE(set_media_codec_tag(c.container, 7, c.index));
        EXPECT_EQ(c.container.SerializePartialAsString(), before);
    }
}

} // namespace
