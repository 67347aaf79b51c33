// Two libraries that both use the container schemas, loaded into one process:
// the generated code exists once, so one fills a container that the other
// reads, extensions included.
#include "keldo/pb/container/v1/BaseType.pb.h"

#include <boost/dll/shared_library.hpp>
#include <gtest/gtest.h>

#include <string>

namespace
{

using keldo::pb::container::v1::BaseType;
using Descriptor_function = const google::protobuf::Descriptor*();

TEST(Cross_library, one_library_fills_a_container_that_the_other_reads)
{
    boost::dll::shared_library fill_library(KELDO_TEST_FILL_LIBRARY);
    boost::dll::shared_library read_library(KELDO_TEST_READ_LIBRARY);

    // One descriptor per process: the libraries see the test's own.
    EXPECT_EQ(fill_library.get_alias<Descriptor_function>("keldo_test_descriptor")(), BaseType::descriptor());
    EXPECT_EQ(read_library.get_alias<Descriptor_function>("keldo_test_descriptor")(), BaseType::descriptor());

    BaseType message;
    fill_library.get_alias<void(BaseType&)>("keldo_test_fill")(message);
    const auto summary = read_library.get_alias<std::string(const BaseType&)>("keldo_test_summary");
    EXPECT_EQ(summary(message), "fill library|1234567|CODEC_ID_H264");

    // Bytes parsed inside the reading library resolve the extensions too,
    // rather than leaving them among the unknown fields.
    const auto parse =
        read_library.get_alias<std::string(const std::string&)>("keldo_test_parse_and_summarise");
    EXPECT_EQ(parse(message.SerializePartialAsString()), "fill library|1234567|CODEC_ID_H264");
    EXPECT_EQ(parse(std::string("\x12\x00", 2)), "unparsed");
}

} // namespace
