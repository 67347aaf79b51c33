/*
 * Checks a component that writes a four-byte code into the media properties of a container's codec
 * and passes the message on. The fixture holds one setter; tests set its code, run it and deliver
 * containers built by media. Containers without a media codec, or without data at the chosen
 * index, pass untagged, while messages that are no containers are dropped.
 */
#include "keldo/cmp/builtin/fourcc_setter.h"

#include "builtin_harness.h"
#include "keldo/cmp/compound_message.h"
#include "keldo/pb/container/v1/data/MediaCodecProperties.pb.h"

#include <gtest/gtest.h>

namespace
{

using keldo::cmp::builtin::Fourcc_setter;
using keldo::test::Builtin_harness;
using keldo::test::container_of;
namespace pbc = keldo::pb::container::v1;

pbc::BaseType media(bool with_media_codec)
{
    pbc::BaseType base_type;
    base_type.set_sourceid("");
    auto* codec = base_type.add_data()->mutable_metadata()->mutable_codec();
    codec->set_majortype(pbc::data::Codec::MEDIA);
    if (with_media_codec)
        codec->set_mediacodec(pbc::data::Codec::VIDEO);
    // Creates the extension in both variants, so the mediacodec field is the only difference
    // between them.
    codec->mutable_properties()->MutableExtension(pbc::data::MediaCodecProperties::MediaProperties);
    return base_type;
}

// Needs at least one data entry. An extension that was never set reads as its default, which has
// no tag, so the answer is then false.
bool has_tag(const pbc::BaseType& base_type)
{
    return base_type.data(0)
        .metadata()
        .codec()
        .properties()
        .GetExtension(pbc::data::MediaCodecProperties::MediaProperties)
        .has_codectag();
}

struct Fourcc : testing::Test
{
    Builtin_harness<Fourcc_setter> setter{"fourcc1"};
};

TEST_F(Fourcc, StampsTheCodeIntoTheSameMessage)
{
    setter.set(Fourcc_setter::fourcc_key, std::string("YUYV")).run();
    // Held by the test alone, as the engine hands a message over.
    const keldo::cmp::Component::Input_message input = keldo::test::wrap(media(true));
    EXPECT_TRUE(setter.deliver("inpu", input));
    const auto sent = setter.outputs.on("output");
    ASSERT_EQ(sent.size(), 1u);
    // Compares pointers: the message is changed in place and sent on, not copied.
    EXPECT_EQ(sent[0], input);
    // The first character lands in the lowest byte: Y is 0x59, U 0x55, Y 0x59 and V 0x56, which
    // reads 0x56595559.
    EXPECT_EQ(container_of(input)
                  .data(0)
                  .metadata()
                  .codec()
                  .properties()
                  .GetExtension(pbc::data::MediaCodecProperties::MediaProperties)
                  .codectag(),
              0x56595559);
}

TEST_F(Fourcc, PassesMessagesWithoutAMediaDescriptionUnchanged)
{
    setter.set(Fourcc_setter::fourcc_key, std::string("YUYV")).run();
    const auto no_codec = keldo::test::wrap(media(false));
    setter.deliver("inpu", no_codec);
    EXPECT_FALSE(has_tag(container_of(no_codec)));

    setter.stop();
    // The container has a single data entry, so index 1 points past it and there is nothing to
    // stamp.
    setter.set(Fourcc_setter::data_index_key, 1u).run();
    const auto second = keldo::test::wrap(media(true));
    setter.deliver("inpu", second);
    EXPECT_FALSE(has_tag(container_of(second)));
    EXPECT_EQ(setter.outputs.count(), 2u);
}

TEST_F(Fourcc, TheCodeMustBeFourBytes)
{
    struct Case
    {
        std::string text;
        bool accepted;
    };
    // Length counts bytes, not characters: the fourth text is two characters of two bytes each and
    // is accepted.
    const Case cases[] = {
        {"YUY", false}, {"YUYV2", false}, {"", false}, {"\xc3\xa9\xc3\xa9", true}, {"Y800", true}};
    for (const Case& c : cases)
    {
        setter.set(Fourcc_setter::fourcc_key, c.text);
        EXPECT_EQ(setter.initialize(), c.accepted) << c.text;
    }
    // Holds the code of the last row, "Y800". An accepted row added after it would change this
    // value.
    EXPECT_EQ(setter.component->fourcc_code(), 0x30303859);
}

TEST_F(Fourcc, DropsMessagesThatAreNoContainers)
{
    setter.set(Fourcc_setter::fourcc_key, std::string("YUYV")).run();
    EXPECT_TRUE(setter.deliver("inpu", std::make_shared<keldo::cmp::Compound_message>()));
    EXPECT_EQ(setter.outputs.count(), 0u);
    // The input is named "inpu", so a delivery to "input" is refused, unlike the dropped message
    // above.
    EXPECT_FALSE(setter.deliver("input", keldo::test::wrap(media(true))));
}

} // namespace
