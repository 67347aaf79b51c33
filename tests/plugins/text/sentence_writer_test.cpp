// The Sentence Writer's text for messages of each kind of content, and the
// message that carries it.
#include "keldo/pb/container/v1/BaseType.pb.h"
#include "keldo/pb/container/v1/encryption/Encryption.pb.h"

#include "support/captured_log.h"
#include "support/component/plugin_components.h"
#include "support/component/started_plugin.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace keldo::test
{
namespace
{

namespace pbc = keldo::pb::container::v1;

class Sentence_writer : public testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(writer.started); }

    // The one output message of the input.
    pbc::BaseType written(const pbc::BaseType& input)
    {
        writer.outputs->clear();
        EXPECT_TRUE(writer.receive(base_type_message(input)));
        const auto out = writer.outputs->on("output");
        EXPECT_EQ(out.size(), 1u);
        return out.empty() ? pbc::BaseType()
                           : *cmp::message_cast<cmp::msg::Base_type_safe_message>(out.front())
                                  ->get_base_type_safe()
                                  ->read();
    }
    std::string text(const pbc::BaseType& input)
    {
        const auto out = written(input);
        return out.data_size() ? out.data(0).buffer() : std::string();
    }

    Started_plugin writer{"text_sentence_writer", "sw", {{"stream_index", std::string("1,2,3")}}};
};

pbc::BaseType with(const std::function<void(pbc::BaseType&)>& fill)
{
    pbc::BaseType m;
    fill(m);
    return m;
}

TEST_F(Sentence_writer, writes_the_text_of_each_kind_of_content)
{
    struct Case
    {
        const char* name;
        pbc::BaseType input;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"source only", with([](auto& m) { m.set_sourceid("cam"); }),
         "Source name is cam. The number of bytes is 5. "},
        {"nothing", pbc::BaseType(), "Source name is unknown. The number of bytes is 0. "},
        {"two encryptions",
         with(
             [](auto& m)
             {
                 m.add_encryptions()->set_type(pbc::encryption::Encryption::ENC_EVP);
                 m.add_encryptions()->set_type(pbc::encryption::Encryption::ENC_UNKOWN);
             }),
         "Source name is unknown. The number of bytes is @. The stream is has encrypted data. Stream 1 has "
         "evp encryption. Stream 1 has Unknown encryption. "},
        {"coordinates",
         with([](auto& m) { m.add_coordinates()->set_mytype(pbc::coordinates::Coordinate::Time); }),
         "Source name is unknown. The number of bytes is @. The stream has coordinates. "},
        {"sensors",
         with(
             [](auto& m)
             {
                 auto& s = *m.add_sensors();
                 s.set_name("t");
                 s.set_data(pbc::sensors::Sensor::DOUBLE);
                 s.add_dimension(2);
                 s.add_doublevalue(1.5);
                 s.add_doublevalue(1234567.0);
                 s.add_doublevalue(3.0);
                 auto& e = *m.add_sensors();
                 e.set_data(pbc::sensors::Sensor::INTEGER);
                 e.add_intvalue(4);
                 auto& short_list = *m.add_sensors();
                 short_list.set_name("u");
                 short_list.set_data(pbc::sensors::Sensor::UNSIGNED_INTEGER);
                 short_list.add_dimension(3);
                 short_list.add_unsignedintvalue(7);
             }),
         "Source name is unknown. The number of bytes is @. The stream contains sensor information. Sensor "
         "name is t. The sensor is of dimension size 1. With the following values, 1.5 1.23457e+06 . Sensor "
         "name is unknown. The sensor is of dimension size 0. Sensor name is u. The sensor is of dimension "
         "size 1. With the following values, 7 . "},
        {"several dimension entries",
         with(
             [](auto& m)
             {
                 auto& s = *m.add_sensors();
                 s.set_data(pbc::sensors::Sensor::STRING);
                 s.add_dimension(1);
                 s.add_dimension(2);
                 s.add_strvalue("a");
                 s.add_strvalue("b");
             }),
         "Source name is unknown. The number of bytes is @. The stream contains sensor information. Sensor "
         "name is unknown. The sensor is of dimension size 2. With the following values, a a b . "},
        {"system status",
         with(
             [](auto& m)
             {
                 auto& info = *m.add_systeminfo();
                 info.set_cpuusage(12.5f);
                 auto& disk = *info.add_diskspaceinfo();
                 disk.set_path("/");
                 disk.set_available(1);
                 disk.set_capacity(2);
                 disk.set_free(3);
                 auto& busy = *info.add_cpu();
                 busy.set_label("cpu0");
                 busy.set_processing(40);
                 auto& idle = *info.add_cpu();
                 idle.set_label("cpu1");
                 idle.set_processing(0);
             }),
         "Source name is unknown. The number of bytes is @. The stream is contains system status "
         "information. The cpu usage is 12.5. A disk has 3 available. Cpu  cpu0 usage 40. "},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // "@" stands for the input's serialized size.
        std::string expected = c.expected;
        if (const auto at = expected.find('@'); at != std::string::npos)
            expected.replace(at, 1, std::to_string(c.input.ByteSizeLong()));
        EXPECT_EQ(text(c.input), expected);
    }
}

TEST_F(Sentence_writer, sends_ascii_text_under_its_id_with_one_stream_index)
{
    const auto out = written(with([](auto& m) { m.set_sourceid("cam"); }));
    EXPECT_EQ(out.sourceid(), "sw");
    ASSERT_EQ(out.data_size(), 1);
    ASSERT_EQ(out.data(0).streamindices_size(), 1);
    EXPECT_EQ(out.data(0).streamindices(0), "1,2,3");
    EXPECT_EQ(out.data(0).metadata().codec().majortype(), pbc::data::Codec::TEXT);
    EXPECT_EQ(out.data(0).metadata().codec().textencoding(), pbc::data::Codec::ASCII);
    ASSERT_EQ(out.coordinates_size(), 1);
    EXPECT_EQ(out.coordinates(0).mytype(), pbc::coordinates::Coordinate::Time);

    // Messages of another kind give nothing.
    writer.outputs->clear();
    writer.receive(std::make_shared<cmp::msg::Base_type_message>(std::make_shared<pbc::BaseType>()));
    EXPECT_EQ(writer.outputs->count(), 0u);
}

// Each dimension lists the values from the first again, so one message of
// 4,000 values and as many dimensions would make 32 MB of text: the text
// stops at its limit (1 MiB) and ends with an ellipsis, with one Warning.
TEST_F(Sentence_writer, a_text_that_would_pass_its_limit_is_cut_with_an_ellipsis_and_one_warning)
{
    Captured_log log(keldo::log::Severity::Warning);
    const auto big = with(
        [](auto& m)
        {
            auto& sensor = *m.add_sensors();
            sensor.set_data(pbc::sensors::Sensor::DOUBLE);
            for (int i = 0; i < 4000; ++i)
            {
                sensor.add_doublevalue(i + 0.5);
                sensor.add_dimension(4000);
            }
        });
    const auto started = std::chrono::steady_clock::now();
    const std::string first = text(big);
    const std::string second = text(big);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    const std::string ellipsis = "\xE2\x80\xA6";
    EXPECT_EQ(first.size(), 1024u * 1024u);
    EXPECT_EQ(first.substr(first.size() - ellipsis.size()), ellipsis);
    EXPECT_EQ(first.find("With the following values, 0.5 1.5 2.5 "), first.find("With the following"));
    EXPECT_EQ(second, first);
    int warnings = 0;
    for (const auto& message : log.messages())
        warnings += message.find("described beyond the text limit of 1048576 bytes") != std::string::npos;
    EXPECT_EQ(warnings, 1) << testing::PrintToString(log.messages());
}

} // namespace
} // namespace keldo::test
