// The projection model: what new elements hold, the uid generator, and the
// element and scene comparisons that order every set of the model.
#include "keldo/prj/model/setup.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

namespace m = keldo::prj::model;

// Builds a uid from its leading bytes and leaves the rest zero, so that two such uids differ only
// in the bytes given. The copy does not check the length: pass at most 16 bytes.
m::Uid uid_of(std::initializer_list<unsigned char> first_bytes)
{
    m::Uid uid = m::generate_uid(true);
    std::copy(first_bytes.begin(), first_bytes.end(), uid.begin());
    return uid;
}

// The high half of byte 6 holds the version, 4, and the top two bits of byte 8 hold the variant,
// binary 10. A byte 6 of 0x4A and a byte 8 of 0xB3 pass, for example.
bool is_random_v4(const m::Uid& uid) { return (uid.data[6] & 0xF0) == 0x40 && (uid.data[8] & 0xC0) == 0x80; }

TEST(Projection_model, new_elements_hold_the_defaults)
{
    const m::Setup setup;
    EXPECT_TRUE(is_random_v4(setup.uid));
    EXPECT_EQ(setup.version, (m::Version{1, 0, 0}));
    EXPECT_FALSE(setup.metadata);
    EXPECT_TRUE(setup.scenes.empty());

    const m::Scene scene;
    EXPECT_TRUE(is_random_v4(scene.uid));
    EXPECT_EQ(scene.aspect_ratio, 1.0);
    EXPECT_FALSE(scene.size);
    EXPECT_FALSE(scene.metadata);

    const m::Extrinsic pose;
    // The default orientation is a quaternion with w last, so (0, 0, 0, 1) is no rotation. get_if
    // gives null if another alternative is held, hence the assertion before the dereference.
    const auto* rotation = std::get_if<m::Quaternion>(&pose.orientation.rotation);
    ASSERT_NE(rotation, nullptr);
    EXPECT_EQ(*rotation, (m::Quaternion{0, 0, 0, 1}));
    EXPECT_FALSE(pose.orientation.dynamic);
    EXPECT_EQ(pose.position, m::Position{});

    const m::Intrinsic lens;
    EXPECT_EQ(lens.projection, 0);
    EXPECT_EQ(lens.fov, (m::Field_of_view{false, 0, 0}));
    EXPECT_FALSE(lens.distortion);

    const m::Imagery image;
    ASSERT_TRUE(std::holds_alternative<m::Extern>(image.source));
    EXPECT_EQ(std::get<m::Extern>(image.source).uri, "");

    const m::Photometric photometric;
    EXPECT_FALSE(photometric.mask || photometric.vignetting_correction ||
                 photometric.hue_saturation_brightness_contrast);

    const m::View view;
    // The default plane starts at 0, 0 and has width and height 1, which is the whole image.
    EXPECT_EQ(view.image_plane, (m::Plane{false, 0, 0, 1, 1}));
    EXPECT_FALSE(view.camera || view.intrinsic || view.extrinsic);

    // Each element a uid of its own.
    EXPECT_NE(m::Intrinsic().uid, m::Intrinsic().uid);
}

// index() follows the order of declaration, and std::variant's own comparison looks at it before
// the value. Reordering the alternatives would change both without a compile error.
TEST(Projection_model, variant_alternatives_keep_their_order)
{
    EXPECT_EQ(m::Rotation(m::Euler{}).index(), 0u);
    EXPECT_EQ(m::Rotation(m::Matrix{}).index(), 1u);
    EXPECT_EQ(m::Rotation(m::Quaternion{}).index(), 2u);
    EXPECT_EQ(m::Mask(m::Constant{}).index(), 0u);
    EXPECT_EQ(m::Mask(m::Radial{}).index(), 1u);
    EXPECT_EQ(m::Mask(m::Decay{}).index(), 2u);
    EXPECT_EQ(m::Mask(m::Map{}).index(), 3u);
    // Radial is index 0 here but index 1 in Mask, so an index has no meaning without its variant
    // type.
    EXPECT_EQ(m::Vignetting_correction(m::Radial{}).index(), 0u);
    EXPECT_EQ(m::Vignetting_correction(m::FlatField{}).index(), 1u);
    EXPECT_EQ(m::Imagery_source(m::Extern{}).index(), 0u);
    EXPECT_EQ(m::Imagery_source(m::Embedded{}).index(), 1u);
}

TEST(Projection_model, constructors_share_the_given_elements)
{
    auto image = std::make_shared<m::Imagery>();
    auto lens = std::make_shared<m::Intrinsic>();
    auto pose = std::make_shared<m::Extrinsic>();
    auto photometric = std::make_shared<m::Photometric>();
    const auto uid = m::generate_uid();
    const m::Camera camera(uid, image, "name", "text", lens, pose, photometric);
    EXPECT_EQ(camera.uid, uid);
    // Comparing shared pointers compares addresses, so these lines prove that the camera holds the
    // given objects and not copies of them.
    EXPECT_EQ(camera.imagery, image);
    EXPECT_EQ(camera.intrinsic, lens);
    EXPECT_EQ(camera.extrinsic, pose);
    EXPECT_EQ(camera.photometric, photometric);
    // The name and the text passed separately end up together in the optional metadata.
    ASSERT_TRUE(camera.metadata);
    EXPECT_EQ(*camera.metadata, (m::Metadata{"name", "text"}));
    EXPECT_EQ(camera.image_plane, m::Plane{});

    // A null camera is accepted and stays null.
    const m::View view(uid, lens, pose, nullptr);
    EXPECT_EQ(view.intrinsic, lens);
    EXPECT_EQ(view.extrinsic, pose);
    EXPECT_EQ(view.camera, nullptr);
    EXPECT_EQ(view.image_plane, m::Plane{});
}

TEST(Projection_model, uids_are_nil_or_random_version_4)
{
    // Passing true asks for the nil uid, with all 16 bytes zero; without the argument the uid is
    // random.
    const m::Uid nil = m::generate_uid(true);
    EXPECT_TRUE(nil.is_nil());
    EXPECT_EQ(std::string(nil.begin(), nil.end()), std::string(16, '\0'));
    std::set<m::Uid> seen;
    for (int i = 0; i < 64; ++i)
    {
        const m::Uid uid = m::generate_uid();
        EXPECT_TRUE(is_random_v4(uid));
        // insert reports false for a value already in the set, so a repeated uid fails here.
        EXPECT_TRUE(seen.insert(uid).second);
    }
}

// Many uids, on several threads at once: each thread's generator is seeded
// on its own, so no two threads draw the same sequence.
TEST(Projection_model, uids_of_many_threads_are_all_distinct_version_4)
{
    constexpr int threads = 4;
    constexpr int per_thread = 25000;
    // The outer vector gets its full size before a thread starts and is not resized later, so the
    // references captured below stay valid. Each thread fills only its own inner vector, which is
    // why no lock is needed.
    std::vector<std::vector<m::Uid>> drawn(threads);
    std::vector<std::thread> workers;
    for (auto& uids : drawn)
        workers.emplace_back(
            [&uids]
            {
                for (int i = 0; i < per_thread; ++i)
                    uids.push_back(m::generate_uid());
            });
    // All threads must have finished before their vectors are read.
    for (auto& worker : workers)
        worker.join();
    std::set<m::Uid> seen;
    for (const auto& uids : drawn)
        for (const auto& uid : uids)
        {
            // Assertions stop at the first bad uid; there are 4 * 25000 = 100000 to go through.
            ASSERT_TRUE(is_random_v4(uid));
            ASSERT_TRUE(seen.insert(uid).second);
        }
    EXPECT_EQ(seen.size(), std::size_t{threads * per_thread});
}

TEST(Projection_model, elements_with_uids_order_by_unsigned_uid_bytes)
{
    m::Intrinsic low, high;
    // 0x7F and 0x80 lie on either side of the sign bit. As unsigned bytes they are 127 < 128, but
    // as signed ones 0x80 would be -128 and sort first.
    low.uid = uid_of({0x7F});
    high.uid = uid_of({0x80});
    // The content would order them the other way.
    low.projection = 5;
    EXPECT_TRUE(m::element_less(low, high));
    EXPECT_FALSE(m::element_less(high, low));
    EXPECT_FALSE(m::element_equal(low, high));

    m::Intrinsic same = low;
    same.projection = 1;
    EXPECT_TRUE(m::element_equal(low, same)) << "one uid: equal whatever the content";

    // The set holds pointers but orders them by the elements they point to, so two objects with
    // one uid take one place.
    std::set<std::shared_ptr<m::Intrinsic>, m::Element_less> pool;
    const auto first = std::make_shared<m::Intrinsic>(low);
    EXPECT_EQ(*pool.insert(first).first, first);
    // The rejected insert returns the entry already there, with projection 5; the newcomer's
    // projection 1 is dropped.
    EXPECT_EQ(*pool.insert(std::make_shared<m::Intrinsic>(same)).first, first) << "the first of a uid stays";
}

TEST(Projection_model, elements_without_uids_compare_by_content_in_declaration_order)
{
    m::Extrinsic a, b;
    a.uid = m::generate_uid(true);
    b.uid = m::generate_uid();
    EXPECT_TRUE(m::element_equal(a, b)) << "one nil uid: equal content is enough";
    EXPECT_FALSE(m::element_less(a, b) || m::element_less(b, a));

    // Metadata (absent first) before the orientation and then the position.
    a.position.x = 5;
    b.metadata = m::Metadata{"", ""};
    EXPECT_TRUE(m::element_less(a, b));
    b.metadata.reset();
    b.orientation.dynamic = true;
    EXPECT_TRUE(m::element_less(a, b)) << "the orientation's dynamic flag before the position";
    b.orientation.dynamic = false;
    // With the metadata and the flag equal again, the position decides and the order turns round.
    EXPECT_TRUE(m::element_less(b, a));
    EXPECT_FALSE(m::element_equal(a, b));

    // Cameras and views compare their links by identity.
    auto lens = std::make_shared<m::Intrinsic>();
    m::View v1, v2;
    v1.uid = m::generate_uid(true);
    v1.intrinsic = lens;
    // The copy has the same uid as the original, so the two lenses are equal as elements, yet the
    // views differ because they point to different objects.
    v2.intrinsic = std::make_shared<m::Intrinsic>(*lens);
    EXPECT_FALSE(m::element_equal(v1, v2)) << "an equal copy is another object";
    v2.intrinsic = lens;
    EXPECT_TRUE(m::element_equal(v1, v2));

    // Imageries by uid alone.
    m::Imagery i1, i2;
    // With both uids nil the comparison does not fall back to the content: an extern and an
    // embedded source still count as equal.
    i1.uid = i2.uid = m::generate_uid(true);
    i2.source = m::Embedded{"image/png", "x"};
    EXPECT_TRUE(m::element_equal(i1, i2));
}

TEST(Projection_model, scenes_compare_by_uid_else_by_view_objects_and_metadata)
{
    auto view = std::make_shared<m::View>();
    m::Scene a, b;
    a.views = {view};
    EXPECT_FALSE(m::scene_equal(a, b)) << "two uids";
    // Scene b has no views at this point, so the shared uid alone makes the two equal.
    b.uid = a.uid;
    EXPECT_TRUE(m::scene_equal(a, b));

    // One nil uid is enough to switch the comparison to the content.
    b.uid = m::generate_uid(true);
    EXPECT_FALSE(m::scene_equal(a, b)) << "no views";
    b.views = {view};
    EXPECT_TRUE(m::scene_equal(a, b));
    b.aspect_ratio = 3;
    EXPECT_TRUE(m::scene_equal(a, b)) << "neither the aspect ratio nor the size counts";
    b.metadata = m::Metadata{"b", ""};
    EXPECT_FALSE(m::scene_equal(a, b));
    EXPECT_TRUE(m::scene_less(a, b)) << "absent metadata first";

    m::Setup setup;
    // The second insert finds a scene with the same uid and changes nothing, so the setup keeps
    // one.
    setup.scenes.insert(a);
    setup.scenes.insert(a);
    EXPECT_EQ(setup.scenes.size(), 1u);
}

} // namespace
