// Gathering the scenes of model set-ups into one set-up: pooling of shared
// elements by uid, equal scenes once, complete views only, views whose links
// name nothing, and gathering with the uids stripped.
#include "keldo/prj/setup_reader.h"

#include "setup_samples.h"
#include "support/data/projection_model_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{

namespace m = keldo::prj::model;
using keldo::prj::Setup_reader;
using keldo::test::projection_model_text;
using keldo::test::setup_model;

// One complete view of one camera in scene uid.
std::string complete_scene(const std::string& scene_uid, const std::string& view_uid)
{
    // Lens, pose and camera have fixed uids, so the texts of two calls share these elements; only
    // the scene and the view take their uids from the caller. All uids here are 16 characters
    // long.
    return "intrinsics { uid: 'lens-uid-0000001' } extrinsics { uid: 'pose-uid-0000001' } "
           "cameras { uid: 'camera-uid-00001' intrinsic: 'lens-uid-0000001' extrinsic: 'pose-uid-0000001' "
           "source: 'a' } "
           "views { uid: '" +
           view_uid +
           "' intrinsic: 'lens-uid-0000001' extrinsic: 'pose-uid-0000001' camera: 'camera-uid-00001' } "
           "scenes { uid: '" +
           scene_uid + "' views: '" + view_uid + "' }";
}

std::shared_ptr<m::View> only_view(const m::Scene& scene)
{
    // EXPECT_EQ records a failure but goes on, so the next line still has to deal with an empty
    // scene. It gives null there, and the first view when there are several.
    EXPECT_EQ(scene.views.size(), 1u);
    return scene.views.empty() ? nullptr : *scene.views.begin();
}

TEST(Setup_gathering, the_gathered_set_up_is_new_with_the_default_metadata)
{
    auto setup = setup_model(keldo::test::six_camera_setup());
    Setup_reader reader;
    reader.add_setup(setup);
    const auto gathered = reader.build_setup();
    ASSERT_TRUE(gathered->metadata);
    // The metadata of the added set-up is not carried over; the gathered one gets this fixed title
    // instead.
    EXPECT_EQ(*gathered->metadata, (m::Setup_metadata{"Keldo Projection Setup", "", 0}));
    EXPECT_EQ(gathered->version, (m::Version{1, 0, 0}));
    EXPECT_NE(gathered->uid, setup.uid);
    EXPECT_EQ(gathered->scenes.size(), 2u);
    // Every element was already one per uid: the gathered scenes are the added ones.
    setup.metadata = gathered->metadata;
    // The uids of the two set-ups differ, as checked above, and the texts still match, so this
    // text form does not show the set-up's own uid. The metadata had to be made equal first
    // because the text does show it.
    EXPECT_EQ(projection_model_text(*gathered), projection_model_text(setup));
}

TEST(Setup_gathering, adding_a_set_up_again_changes_nothing)
{
    const auto setup = setup_model(keldo::test::six_camera_setup());
    Setup_reader once;
    once.add_setup(setup);
    Setup_reader twice;
    twice.add_setup(setup);
    // A freshly built copy with the same uids but other objects, so this only passes if elements
    // are matched by uid and not by address.
    twice.add_setup(setup_model(keldo::test::six_camera_setup()));
    EXPECT_EQ(projection_model_text(*twice.build_setup()), projection_model_text(*once.build_setup()));
}

TEST(Setup_gathering, elements_of_one_uid_from_two_set_ups_are_pooled_into_the_first)
{
    const auto first = setup_model(complete_scene("scene-uid-000001", "view-uid-0000001"));
    const auto second = setup_model(complete_scene("scene-uid-000002", "view-uid-0000001"));
    Setup_reader reader;
    reader.add_setup(first);
    // The order of the two calls matters: the set-up added first supplies the objects that are
    // kept. Adding also changes the input: the view of second gets a new camera link although
    // second is const, because that const does not reach the objects behind its shared pointers.
    reader.add_setup(second);
    const auto gathered = reader.build_setup();
    ASSERT_EQ(gathered->scenes.size(), 2u) << "scenes of other uids both stay";
    const auto a = only_view(*gathered->scenes.begin());
    const auto b = only_view(*std::next(gathered->scenes.begin()));
    // Compares the pointers, not the contents: two equal copies of the view would fail here.
    EXPECT_EQ(a, b) << "one view object for the uid";
    EXPECT_EQ(a, only_view(*first.scenes.begin())) << "the first set-up's view";
    EXPECT_EQ(only_view(*second.scenes.begin())->camera, a->camera)
        << "the second set-up's own view now links the pooled camera";
}

TEST(Setup_gathering, complete_only_keeps_views_whose_camera_can_be_drawn)
{
    // View 1 complete; view 2 without camera; view 3 whose camera lacks its intrinsic.
    const auto setup = setup_model(
        "intrinsics { uid: 'lens-uid-0000001' } extrinsics { uid: 'pose-uid-0000001' } "
        "cameras { uid: 'camera-uid-00001' intrinsic: 'lens-uid-0000001' extrinsic: 'pose-uid-0000001' } "
        "cameras { uid: 'camera-uid-00002' extrinsic: 'pose-uid-0000001' } "
        "views { uid: 'view-uid-0000001' intrinsic: 'lens-uid-0000001' extrinsic: 'pose-uid-0000001' camera: "
        "'camera-uid-00001' } "
        "views { uid: 'view-uid-0000002' intrinsic: 'lens-uid-0000001' extrinsic: 'pose-uid-0000001' } "
        "views { uid: 'view-uid-0000003' intrinsic: 'lens-uid-0000001' extrinsic: 'pose-uid-0000001' camera: "
        "'camera-uid-00002' } "
        "scenes { uid: 'scene-uid-000001' views: 'view-uid-0000001' views: 'view-uid-0000002' views: "
        "'view-uid-0000003' views: 'no-such-view-001' } "
        "scenes { uid: 'scene-uid-000002' views: 'view-uid-0000002' }");

    Setup_reader complete;
    // Having an intrinsic, an extrinsic and a camera is not enough for a view, as its camera must
    // be complete as well. View 3 has all three links and is still dropped, because camera 2 names
    // no intrinsic.
    complete.add_complete_views(setup);
    const auto drawn = complete.build_setup();
    // Completeness is asked of views, not of scenes: scene 2 shows only view 2, loses it and still
    // stays in the result.
    ASSERT_EQ(drawn->scenes.size(), 2u);
    const auto view = only_view(*drawn->scenes.begin());
    ASSERT_TRUE(view);
    EXPECT_EQ(std::string(view->uid.begin(), view->uid.end()), "view-uid-0000001");
    EXPECT_TRUE(std::next(drawn->scenes.begin())->views.empty())
        << "a scene of incomplete views only stays, empty";

    // Without complete-only every view stays, its empty links empty.
    Setup_reader all;
    all.add_setup(setup);
    const auto kept = all.build_setup();
    const auto& views = kept->scenes.begin()->views;
    ASSERT_EQ(views.size(), 4u) << "three views and the empty link of the unknown one";
    // The uid no-such-view-001 names no view, so its link became a null pointer, which sorts
    // before the others. Code that walks the views of a gathered scene has to expect it.
    EXPECT_EQ(*views.begin(), nullptr);
    // The test of v comes first because the null entry is among these views and must not be
    // dereferenced.
    for (const auto& v : views)
        if (v && std::string(v->uid.begin(), v->uid.end()) == "view-uid-0000002")
            EXPECT_FALSE(v->camera);
        else if (v && std::string(v->uid.begin(), v->uid.end()) == "view-uid-0000003")
        {
            // ASSERT leaves the test when the camera is missing, so the next line cannot follow a
            // null pointer. The camera itself was found; only its own link is empty.
            ASSERT_TRUE(v->camera);
            EXPECT_FALSE(v->camera->intrinsic);
        }
}

TEST(Setup_gathering, two_scenes_showing_one_view_share_it)
{
    const auto setup = setup_model(complete_scene("scene-uid-000001", "view-uid-0000001") +
                                   " scenes { uid: 'scene-uid-000002' views: 'view-uid-0000001' }");
    Setup_reader reader;
    reader.add_setup(setup);
    const auto gathered = reader.build_setup();
    ASSERT_EQ(gathered->scenes.size(), 2u);
    // Same pointer from both scenes: gathering does not make a copy of the view for each scene
    // that shows it.
    EXPECT_EQ(only_view(*gathered->scenes.begin()), only_view(*std::next(gathered->scenes.begin())));
}

// Two set-ups of one camera each, every element under its own uids: the
// lenses and poses are alike, the images are not.
std::string stripped_input(int n, const std::string& image)
{
    // One digit is expected: "lens-uid-000000" has 15 characters and k makes it 16. A value of 10
    // or more would make every uid one character too long for this pattern.
    const std::string k = std::to_string(n);
    return "intrinsics { uid: 'lens-uid-000000" + k + "' fov { value: 90 ratio: 0.75 } } " +
           "extrinsics { uid: 'pose-uid-000000" + k + "' } " + "imageries { uid: 'image-uid-00000" + k +
           "' imagery_type: EXTERN extern { uri: '" + image + "' } } " + "cameras { uid: 'camera-uid-0000" +
           k + "' intrinsic: 'lens-uid-000000" + k + "' extrinsic: 'pose-uid-000000" + k +
           "' imagery: 'image-uid-00000" + k + "' } " + "views { uid: 'view-uid-000000" + k +
           "' intrinsic: 'lens-uid-000000" + k + "' extrinsic: 'pose-uid-000000" + k +
           "' camera: 'camera-uid-0000" + k + "' } " + "scenes { uid: 'scene-uid-00000" + k +
           "' views: 'view-uid-000000" + k + "' }";
}

// With the uids stripped, likeness is decided by content, from the bottom up: elements that link
// to unlike parts are unlike themselves. A different image thus keeps the camera, the view and the
// scene above it apart, while the lens, which has no link to the image, is still pooled.
TEST(Setup_gathering, stripping_pools_alike_elements_by_content_and_keeps_other_images_apart)
{
    struct Case
    {
        const char* name;
        std::string second_image;
        bool strip;
        // Expected numbers of distinct objects in the gathered set-up. For b.jpg with stripping,
        // the two lenses become 1, but two images give two cameras, two views and two scenes: 2,
        // 2, 1, 2. For a.jpg nothing differs any more and each count is 1.
        std::size_t scenes, views, intrinsics, imageries;
    } cases[] = {
        {"by uid, nothing shared", "b.jpg", false, 2, 2, 2, 2},
        {"stripped, other images", "b.jpg", true, 2, 2, 1, 2},
        {"stripped, one image", "a.jpg", true, 1, 1, 1, 1},
    };
    for (const auto& c : cases)
    {
        // Built anew for every case, since adding a set-up can change its elements, and changes
        // from one case would otherwise reach the next.
        auto first = setup_model(stripped_input(1, "a.jpg"));
        auto second = setup_model(stripped_input(2, c.second_image));
        Setup_reader reader;
        reader.add_setup(first, c.strip);
        reader.add_setup(second, c.strip);
        const auto gathered = reader.build_setup();
        // Sets of raw addresses count objects and not values, so equal but separate copies count
        // as two. The pointers stay valid because gathered holds the owners until the end of the
        // loop body.
        std::set<const m::View*> views;
        std::set<const m::Intrinsic*> intrinsics;
        std::set<const m::Imagery*> imageries;
        std::set<std::string> uris;
        for (const auto& scene : gathered->scenes)
        {
            // After stripping, every uid checked here is nil, and without it none is. Two scenes
            // can both have a nil uid and still be kept as two, as in the second case.
            EXPECT_EQ(scene.uid.is_nil(), c.strip) << c.name;
            for (const auto& view : scene.views)
            {
                views.insert(view.get());
                intrinsics.insert(view->intrinsic.get());
                // Goes into the same set as the view's own link, so a count of 1 also shows that
                // view and camera point to one lens object.
                intrinsics.insert(view->camera->intrinsic.get());
                imageries.insert(view->camera->imagery.get());
                // std::get throws if the imagery holds another kind of source; stripped_input
                // makes only EXTERN ones.
                uris.insert(std::get<m::Extern>(view->camera->imagery->source).uri);
                EXPECT_EQ(view->uid.is_nil(), c.strip) << c.name;
                EXPECT_EQ(view->camera->uid.is_nil(), c.strip) << c.name;
                EXPECT_EQ(view->camera->imagery->uid.is_nil(), c.strip) << c.name;
            }
        }
        EXPECT_EQ(gathered->scenes.size(), c.scenes) << c.name;
        EXPECT_EQ(views.size(), c.views) << c.name;
        EXPECT_EQ(intrinsics.size(), c.intrinsics) << c.name;
        EXPECT_EQ(imageries.size(), c.imageries) << c.name;
        // Equal counts of objects and addresses rule out that two imageries ended up with the same
        // uri, which the count of objects alone would not show.
        EXPECT_EQ(uris.size(), c.imageries) << c.name << ": each camera keeps its own image";
    }
}

} // namespace
