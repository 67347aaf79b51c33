// Set-ups through the whole chain that every load and save takes: file,
// model, gathering, message, file again.
#include "keldo/prj/setup_file.h"
#include "keldo/prj/setup_message_builder.h"
#include "keldo/prj/setup_reader.h"

#include "setup_samples.h"
#include "support/data/projection_model_text.h"
#include "support/file_text.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace
{

namespace fs = std::filesystem;
namespace m = keldo::prj::model;
namespace pbp = keldo::pb::projection;
using keldo::prj::Setup_message_builder;
using keldo::prj::Setup_reader;
using keldo::test::projection_model_text;
using keldo::test::write_text;

// The set-up of the file, gathered and built into a message again.
pbp::Setup normalised(const fs::path& path, std::unique_ptr<m::Setup>& gathered)
{
    const auto read = Setup_reader::read(path.string());
    Setup_reader reader;
    reader.add_setup(*read);
    gathered = reader.build_setup();
    return Setup_message_builder().build(*gathered);
}

TEST(Setup_round_trip, six_cameras_on_two_lenses_come_back_equal)
{
    keldo::test::Temporary_folder folder;
    write_text(folder.path() / "rig.json", keldo::prj::setup_to_json(keldo::test::six_camera_setup()));
    std::unique_ptr<m::Setup> gathered;
    const auto message = normalised(folder.path() / "rig.json", gathered);
    EXPECT_EQ(message.cameras_size(), 6);
    EXPECT_EQ(message.intrinsics_size(), 3) << "two camera lenses and the view lens, each once";
    EXPECT_EQ(message.extrinsics_size(), 7);
    EXPECT_EQ(message.photometrics_size(), 6) << "five and camera 5's default";
    EXPECT_EQ(message.imageries_size(), 8);
    EXPECT_EQ(message.views_size(), 6);
    EXPECT_EQ(message.scenes_size(), 2);
    EXPECT_TRUE(message.IsInitialized());

    write_text(folder.path() / "rig.kbs", keldo::prj::setup_to_kbs(message));
    const auto back = Setup_reader::read((folder.path() / "rig.kbs").string());
    EXPECT_EQ(projection_model_text(*back, true), projection_model_text(*gathered, true));

    // The two camera lenses are still shared by three cameras each.
    std::set<const m::Intrinsic*> lenses;
    for (const auto& view : back->scenes.begin()->views)
        lenses.insert(view->camera->intrinsic.get());
    EXPECT_EQ(lenses.size(), 2u);

    // Saved again, the JSON form gives the same.
    write_text(folder.path() / "again.json", keldo::prj::setup_to_json(message));
    EXPECT_EQ(projection_model_text(*Setup_reader::read((folder.path() / "again.json").string()), true),
              projection_model_text(*back, true));
}

TEST(Setup_round_trip, dangling_references_load_gather_and_save_without_them)
{
    keldo::test::Temporary_folder folder;
    // A scene that names a view that does not exist, a camera without
    // intrinsic and a view whose camera does not exist.
    const auto message = keldo::test::setup_message(
        "extrinsics { uid: 'pose-uid-0000001' } cameras { uid: 'camera-uid-00001' extrinsic: 'pose-uid-0000001' "
        "source: 'a' } views { uid: 'view-uid-0000001' camera: 'camera-uid-00001' extrinsic: 'pose-uid-0000001' } "
        "views { uid: 'view-uid-0000002' camera: 'no-such-camera-1' } "
        "scenes { uid: 'scene-uid-000001' views: 'view-uid-0000001' views: 'view-uid-0000002' views: "
        "'no-such-view-001' }");
    write_text(folder.path() / "dangling.kbs", keldo::prj::setup_to_kbs(message));

    std::unique_ptr<m::Setup> gathered;
    const auto saved = normalised(folder.path() / "dangling.kbs", gathered);
    EXPECT_EQ(saved.views_size(), 2);
    ASSERT_EQ(saved.scenes_size(), 1);
    EXPECT_EQ(saved.scenes(0).views_size(), 2) << "the unknown view is left out";
    ASSERT_EQ(saved.cameras_size(), 1);
    EXPECT_FALSE(saved.cameras(0).has_intrinsic());
    EXPECT_TRUE(saved.cameras(0).has_extrinsic());
    for (const auto& view : saved.views())
    {
        if (view.uid() == "view-uid-0000002")
        {
            EXPECT_FALSE(view.has_camera() || view.has_intrinsic() || view.has_extrinsic());
        }
    }
    EXPECT_FALSE(keldo::prj::setup_to_json(saved).empty());

    // What the renderer keeps: no view of this set-up can be drawn.
    Setup_reader complete;
    complete.add_complete_views(*Setup_reader::read((folder.path() / "dangling.kbs").string()));
    const auto drawn = complete.build_setup();
    ASSERT_EQ(drawn->scenes.size(), 1u);
    EXPECT_TRUE(drawn->scenes.begin()->views.empty());
    EXPECT_EQ(Setup_message_builder().build(*drawn).views_size(), 0);
}

} // namespace
