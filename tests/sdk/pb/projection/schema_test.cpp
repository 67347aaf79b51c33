// The projection schemas as the rest of the system sees them: bytes against
// protoc's encoding of the same schema files, files and names through
// reflection, and what binary parsing does with incomplete and unknown input.
#include "keldo/pb/projection/Camera.pb.h"
#include "keldo/pb/projection/Extrinsic.pb.h"
#include "keldo/pb/projection/Imagery.pb.h"
#include "keldo/pb/projection/Photometric.pb.h"
#include "keldo/pb/projection/Scene.pb.h"
#include "keldo/pb/projection/Setup.pb.h"
#include "keldo/pb/projection/View.pb.h"
#include "keldo/pb/projection/image/Offset.pb.h"
#include "keldo/pb/projection/image/Plane.pb.h"
#include "keldo/pb/projection/metadata/Camera.pb.h"
#include "keldo/pb/projection/metadata/Extrinsic.pb.h"
#include "keldo/pb/projection/spatial/Orientation.pb.h"

#include "support/data/hex_text.h"
#include "support/peers/schema_peer.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{

namespace pbp = keldo::pb::projection;
using keldo::test::hex_text;

// Sixteen bytes without a zero among them, so the constructor from a C string takes the whole
// literal. The text form below spells the same value differently: 0x47 is G and 0x89 is \211.
const std::string uid_bytes = "\x01\x02\x03\x04\x05\x06\x47\x08\x89\x0a\x0b\x0c\x0d\x0e\x0f\x10";

// Constructed on first use and shared by the tests of this file. Since error() is asked of the
// same object, it has to be read before another call to the peer.
keldo::test::Schema_peer& peer()
{
    static keldo::test::Schema_peer shared(KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT, "keldo/pb/projection");
    return shared;
}

// The message is hidden behind a function that returns bytes, so rows can use unrelated types. The
// hex is the reference for both sides.
struct Wire_case
{
    const char* what;
    std::function<std::string()> ours;
    const char* type;
    const char* text;
    const char* hex;
};

TEST(Projection_schema, encodes_as_protoc_does_from_the_same_schema_files)
{
    const std::vector<Wire_case> cases = {
        {"a set-up with only its uid: tag, length 16, the uid",
         []
         {
             // 12 is field 2 with a length (2 * 8 + 2) and 10 is that length, 16.
             pbp::Setup s;
             s.set_uid(uid_bytes);
             return s.SerializePartialAsString();
         },
         "keldo.pb.projection.Setup", R"(uid: "\001\002\003\004\005\006G\010\211\n\013\014\r\016\017\020")",
         "1210010203040506470889" "0a0b0c0d0e0f10"},
        {"version 1.0.0: three fixed32 fields, the zeros written",
         []
         {
             // Tags 0d, 15 and 1d are fields 1 to 3 with wire type 5, each followed by four
             // little-endian bytes. The zeros appear because they were set; leaving them unset
             // would shorten the result from 15 bytes to 5.
             pbp::Setup_Version v;
             v.set_major_version(1);
             v.set_minor_version(0);
             v.set_update_version(0);
             return v.SerializePartialAsString();
         },
         "keldo.pb.projection.Setup.Version", "major_version: 1 minor_version: 0 update_version: 0",
         "0d01000000" "1500000000" "1d00000000"},
        {"an offset with only dynamic false",
         []
         {
             // A false that was set costs two bytes, while an untouched message encodes to none.
             pbp::image::Offset o;
             o.set_dynamic(false);
             return o.SerializePartialAsString();
         },
         "keldo.pb.projection.image.Offset", "dynamic: false", "0800"},
        {"a plane with x 0.5: a fixed64 double",
         []
         {
             // 11 is field 2 with wire type 1. The double 0.5 is 0x3FE0000000000000, written with
             // its lowest byte first.
             pbp::image::Plane p;
             p.set_x(0.5);
             return p.SerializePartialAsString();
         },
         "keldo.pb.projection.image.Plane", "x: 0.5", "11000000000000e03f"},
        {"a camera's metadata name is field 2",
         []
         {
             pbp::metadata::Camera m;
             m.set_name("a");
             return m.SerializePartialAsString();
         },
         "keldo.pb.projection.metadata.Camera", R"(name: "a")", "120161"},
        {"an extrinsic's metadata name is field 1",
         []
         {
             // The same setter as for the camera, but tag 0a instead of 12. The difference in
             // numbering cannot be seen in the C++ code, so the bytes pin it.
             pbp::metadata::Extrinsic m;
             m.set_name("a");
             return m.SerializePartialAsString();
         },
         "keldo.pb.projection.metadata.Extrinsic", R"(name: "a")", "0a0161"},
        {"an orientation with only Euler angles carries no rotation type; XYZ is order 0",
         []
         {
             // 5a is field 11 with length 0x1d = 29: two bytes for the order and nine for each of
             // the three angles. No tag 50 appears, so filling in the Euler angles does not set
             // the rotation type.
             pbp::spatial::Orientation o;
             auto& e = *o.mutable_euler();
             e.set_order(pbp::spatial::rotation::XYZ);
             e.set_yaw(0.5);
             e.set_pitch(0.5);
             e.set_roll(0.5);
             return o.SerializePartialAsString();
         },
         "keldo.pb.projection.spatial.Orientation", "euler { order: XYZ yaw: 0.5 pitch: 0.5 roll: 0.5 }",
         "5a1d0800" "11000000000000e03f" "19000000000000e03f" "21000000000000e03f"},
        {"dynamic and rotation type of an orientation: tags 0x48 and 0x50",
         []
         {
             pbp::spatial::Orientation o;
             o.set_dynamic(true);
             o.set_rotation_type(pbp::spatial::Orientation::QUATERNION);
             return o.SerializePartialAsString();
         },
         "keldo.pb.projection.spatial.Orientation", "dynamic: true rotation_type: QUATERNION", "48015003"},
        {"an empty photometric, view and scene are zero bytes",
         []
         {
             // The peer encodes just the photometric. The other two are covered on our side,
             // because the joined string is empty only if every part is.
             return pbp::Photometric().SerializePartialAsString() + pbp::View().SerializePartialAsString() +
                    pbp::Scene().SerializePartialAsString();
         },
         "keldo.pb.projection.Photometric", "", ""},
        {"a camera's references and plane in field order",
         []
         {
             // Set out of number order on purpose of the comparison: the output still runs through
             // fields 4 to 8 (22, 2a, 32, 3a, 42).
             pbp::Camera c;
             c.set_photometric("p");
             c.set_intrinsic("i");
             c.mutable_image_plane()->set_dynamic(true);
             c.set_imagery("m");
             c.set_extrinsic("e");
             return c.SerializePartialAsString();
         },
         "keldo.pb.projection.Camera", R"(intrinsic: "i" extrinsic: "e" photometric: "p" imagery: "m" image_plane { dynamic: true })",
         "220169" "2a0165" "320170" "3a016d" "42020801"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string ours = c.ours();
        // Both sides are held against the same literal, so a failure shows which of them departs
        // from it. Hex also keeps the report readable.
        EXPECT_EQ(hex_text(ours), c.hex);
        EXPECT_EQ(hex_text(peer().encode(c.type, c.text)), c.hex) << peer().error();
    }
}

TEST(Projection_schema, each_message_has_its_own_file_and_package)
{
    using google::protobuf::Descriptor;
    const std::vector<std::pair<const Descriptor*, const char*>> files = {
        {pbp::Setup::descriptor(), "keldo/pb/projection/Setup.proto"},
        {pbp::Camera::descriptor(), "keldo/pb/projection/Camera.proto"},
        {pbp::Extrinsic::descriptor(), "keldo/pb/projection/Extrinsic.proto"},
        {pbp::Imagery::descriptor(), "keldo/pb/projection/Imagery.proto"},
        {pbp::Photometric::descriptor(), "keldo/pb/projection/Photometric.proto"},
        {pbp::Scene::descriptor(), "keldo/pb/projection/Scene.proto"},
        {pbp::View::descriptor(), "keldo/pb/projection/View.proto"},
        {pbp::metadata::Camera::descriptor(), "keldo/pb/projection/metadata/Camera.proto"},
        {pbp::metadata::Extrinsic::descriptor(), "keldo/pb/projection/metadata/Extrinsic.proto"},
        {pbp::image::Plane::descriptor(), "keldo/pb/projection/image/Plane.proto"},
        {pbp::spatial::Orientation::descriptor(), "keldo/pb/projection/spatial/Orientation.proto"},
    };
    for (const auto& [descriptor, file] : files)
    {
        SCOPED_TRACE(descriptor->full_name());
        EXPECT_EQ(descriptor->file()->name(), file);
        EXPECT_EQ(descriptor->file()->syntax(), google::protobuf::FileDescriptor::SYNTAX_PROTO2);
        // This reads the value in effect, which is SPEED for a file that leaves the option out as
        // well.
        EXPECT_EQ(descriptor->file()->options().optimize_for(), google::protobuf::FileOptions::SPEED);
    }
    // The file that holds the top-level enum EulerOrder with its message.
    const auto* order = pbp::spatial::rotation::EulerOrder_descriptor();
    EXPECT_EQ(order->file()->name(), "keldo/pb/projection/spatial/rotation/Euler.proto");
    // RPY and XYZ share number 0. A lookup by number returns the name declared first, so RPY comes
    // back here, while XYZ is still found by name. The count of 12 covers names, not distinct
    // numbers.
    EXPECT_EQ(order->FindValueByNumber(0)->name(), "RPY");
    EXPECT_EQ(order->FindValueByName("XYZ")->number(), 0);
    EXPECT_EQ(order->FindValueByName("ZYX")->number(), 5);
    EXPECT_EQ(order->value_count(), 12);
}

TEST(Projection_schema, metadata_numbers_keep_their_reserved_ranges)
{
    const auto* camera = pbp::metadata::Camera::descriptor();
    // protoc rejects a field whose number its message reserves, so such a number cannot be given a
    // new meaning by accident. The checks on 12 and 13 mark the upper edge for the camera, those
    // on 3 and 4 the lower edge for the set-up.
    EXPECT_TRUE(camera->IsReservedNumber(1));
    EXPECT_TRUE(camera->IsReservedNumber(4));
    EXPECT_TRUE(camera->IsReservedNumber(12));
    EXPECT_FALSE(camera->IsReservedNumber(13));
    EXPECT_EQ(camera->FindFieldByName("description")->number(), 3);
    const auto* setup = pbp::metadata::Setup::descriptor();
    EXPECT_FALSE(setup->IsReservedNumber(3));
    EXPECT_TRUE(setup->IsReservedNumber(4));
    // message_type() is meaningful because date is a message field; for a scalar field it would be
    // null.
    EXPECT_EQ(setup->FindFieldByName("date")->message_type()->full_name(), "google.protobuf.Timestamp");
    EXPECT_TRUE(pbp::metadata::Extrinsic::descriptor()->IsReservedNumber(3));
}

TEST(Projection_schema, absent_type_enums_read_as_their_first_values)
{
    // Reading an absent enum gives the first declared value, which need not be numbered 0: for the
    // mask type, the test on unknown numbers below shows 0 to be no known value.
    EXPECT_EQ(pbp::Imagery().imagery_type(), pbp::Imagery::EXTERN);
    EXPECT_EQ(pbp::photometric::Mask().mask_type(), pbp::photometric::Mask::CONSTANT);
    EXPECT_EQ(pbp::photometric::VignettingCorrection().vignettingcorrection_type(),
              pbp::photometric::VignettingCorrection::FLATFIELD);
    EXPECT_EQ(pbp::spatial::Orientation().rotation_type(), pbp::spatial::Orientation::EULER);
    EXPECT_EQ(pbp::spatial::rotation::Euler().order(), pbp::spatial::rotation::RPY);
}

TEST(Projection_schema, an_incomplete_rotation_or_version_fails_the_parse_but_keeps_what_was_read)
{
    pbp::Setup complete;
    complete.set_uid(uid_bytes);
    auto& m = *complete.add_extrinsics()->mutable_orientation()->mutable_matrix();
    // Sets eight of the nine elements by name through reflection. One missing required field is
    // enough to make the matrix, and each message around it, uninitialised.
    for (const char* name : {"m11", "m12", "m13", "m21", "m22", "m23", "m31", "m32"})
        m.GetReflection()->SetDouble(&m, m.GetDescriptor()->FindFieldByName(name), 1.0);
    EXPECT_FALSE(m.IsInitialized()) << "no m33";
    EXPECT_FALSE(complete.extrinsics(0).orientation().IsInitialized());
    EXPECT_FALSE(complete.extrinsics(0).IsInitialized());

    pbp::Setup read;
    // Parsing reads the whole input first and checks required fields afterwards, so it returns
    // false with the content in place. The input has to come from the partial form, which skips
    // that check when writing.
    EXPECT_FALSE(read.ParseFromString(complete.SerializePartialAsString()));
    EXPECT_EQ(read.uid(), uid_bytes);
    EXPECT_EQ(read.extrinsics(0).orientation().matrix().m32(), 1.0);

    pbp::Setup versioned;
    versioned.mutable_version()->set_major_version(1);
    // A version part set to 0 counts as present, so update_version is the part of the version
    // still missing.
    versioned.mutable_version()->set_minor_version(0);
    versioned.add_cameras()->set_source("s");
    EXPECT_FALSE(versioned.IsInitialized()) << "no update_version";
    // ParseFromString clears the message first, so the camera read below stems from this input and
    // not from the earlier one.
    EXPECT_FALSE(read.ParseFromString(versioned.SerializePartialAsString()));
    EXPECT_EQ(read.cameras(0).source(), "s");
}

TEST(Projection_schema, unknown_enum_numbers_stay_unknown_fields_and_are_written_back)
{
    // Euler order 6, yaw, pitch and roll 0; a mask type 0 before a constant.
    const std::string euler("\x08\x06\x11\0\0\0\0\0\0\0\0\x19\0\0\0\0\0\0\0\0\x21\0\0\0\0\0\0\0\0", 29);
    // The input is 29 bytes: two for the order and nine for each angle. Its length is given
    // explicitly because the angles consist of zero bytes, at which a plain C string would end.
    pbp::spatial::rotation::Euler e;
    EXPECT_FALSE(e.ParseFromString(euler)) << "order is required and was not read";
    EXPECT_FALSE(e.has_order());
    // The getter falls back to the default, so has_order() is the way to tell an unknown order
    // from a real RPY.
    EXPECT_EQ(e.order(), pbp::spatial::rotation::RPY);
    EXPECT_TRUE(e.has_yaw());
    const std::string again = e.SerializePartialAsString();
    EXPECT_NE(again.find(std::string("\x08\x06", 2)), std::string::npos);
    // The raw decoder works without a schema and prints field numbers, so the preserved order
    // shows up as "1: 6".
    EXPECT_NE(peer().decode_raw(again).find("1: 6"), std::string::npos) << peer().error();

    pbp::photometric::Mask mask;
    // 10 00 is field 2 with value 0, and 1a 00 is field 3 as an empty message. This parse
    // succeeds, unlike the one above, because the unread enum is not required.
    ASSERT_TRUE(mask.ParseFromString(std::string("\x10\x00\x1a\x00", 4)));
    EXPECT_FALSE(mask.has_mask_type());
    EXPECT_TRUE(mask.has_constant());
    // The unknown field moves behind the known one, so the output holds the same four bytes in a
    // different order from the input.
    EXPECT_EQ(hex_text(mask.SerializePartialAsString()), "1a001000") << "known fields first, then the unknown";
}

} // namespace
