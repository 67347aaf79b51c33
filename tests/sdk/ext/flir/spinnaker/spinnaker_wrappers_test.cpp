// The shared context, the camera wrapper's configuration steps as the layer
// records them on the in-library fake camera (serial "1"), with their
// collected errors, and the grabber wrapper's images.
#include "keldo/ext/aravis/aravis_context.h"
#include "keldo/ext/flir/spinnaker/spinnaker_camera.h"
#include "keldo/ext/flir/spinnaker/spinnaker_context.h"
#include "keldo/ext/flir/spinnaker/spinnaker_grabber.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace keldo::test
{
namespace
{

namespace sdk = ext::flir::spinnaker;
namespace api = ext::flir::spinnaker::api;

// The serial number under which the fake camera is listed; the tests look the camera up with it
// and also use it to refuse its opening.
const std::string fake_serial = "1";

// The test hook belongs to the layer and not to a camera, so it outlives a single test. The
// fixture clears it before and after each one, so that user sets or refusals planted by one test
// do not reach the next.
class Spinnaker_wrappers : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // This has to come before a test asks for the context, since the tests expect the fake
        // camera among the serials that the context lists.
        ext::aravis::Aravis_context::enable_fake_interface();
        api::set_test_hook({});
    }
    void TearDown() override { api::set_test_hook({}); }

    // The journal entries written after the first skip ones.
    static std::vector<std::string> written_after(const api::Camera& camera, std::size_t skip)
    {
        // The minimum keeps the start iterator within the journal: with 2 entries and a skip of 5
        // the result is empty instead of reading past the end.
        const auto all = camera.written();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(skip, all.size())),
                                        all.end());
    }
};

// Gives the fake camera the user sets and the load command that it lacks by itself. The hook must
// be set before the camera wrapper is constructed, because construction already tries to load the
// "Default" set.
api::Test_hook user_set_hook()
{
    api::Test_hook hook;
    hook.extra_enumerations["UserSetSelector"] = {{0, "Default"}, {1, "UserSet0"}, {2, "UserSet1"}};
    hook.extra_commands.insert("UserSetLoad");
    return hook;
}

TEST_F(Spinnaker_wrappers, one_context_is_shared_and_released_once_by_its_last_holder)
{
    // The counters run for the whole process and earlier tests may have raised them, so only
    // differences from these starting values are compared.
    const int made = api::System::instances_made();
    const int released = api::System::instances_released();
    {
        // Two requests while a holder is alive give the same object and raise the count by one
        // only. The inner scope ends both holders together, and only then may the release be
        // counted.
        const auto first = sdk::Spinnaker_context::instance();
        const auto second = sdk::Spinnaker_context::instance();
        EXPECT_EQ(first, second);
        EXPECT_EQ(api::System::instances_made(), made + 1);
        const auto serials = first->serial_numbers();
        EXPECT_NE(std::find(serials.begin(), serials.end(), fake_serial), serials.end());
        EXPECT_TRUE(first->camera(fake_serial));
        EXPECT_FALSE(first->camera("no such serial"));
        EXPECT_EQ(api::System::instances_released(), released);
    }
    EXPECT_EQ(api::System::instances_released(), released + 1);
    // The next holder starts a fresh system.
    const auto again = sdk::Spinnaker_context::instance();
    // Two systems in total: the one released above and the one just made for the new holder.
    EXPECT_EQ(api::System::instances_made(), made + 2);
}

// One call of the trigger configuration and the exact journal entries it must leave, in order.
struct Trigger_case
{
    unsigned mode;
    unsigned source;
    std::vector<std::string> written;
};

TEST_F(Spinnaker_wrappers, trigger_configuration_switches_the_mode_off_first_and_sets_the_source_last)
{
    // Each row begins by switching the mode off, then switches it on only for mode 1. Source 16
    // leads to no write of TriggerSource, so {1, 16} ends after two entries, while {0, 3} sets the
    // source although the mode stays off.
    const Trigger_case cases[] = {
        {0, 16, {"TriggerMode=0"}},
        {1, 0, {"TriggerMode=0", "TriggerMode=1", "TriggerSource=0"}},
        {0, 3, {"TriggerMode=0", "TriggerSource=3"}},
        {1, 16, {"TriggerMode=0", "TriggerMode=1"}},
    };
    const auto context = sdk::Spinnaker_context::instance();
    for (const auto& c : cases)
    {
        sdk::Spinnaker_camera camera(context->camera(fake_serial));
        // Constructing the wrapper already attempts steps on the camera, so the journal is
        // measured after construction and only later entries are compared.
        const auto before = camera.camera()->written().size();
        camera.configure_trigger(c.mode, c.source);
        EXPECT_EQ(written_after(*camera.camera(), before), c.written) << c.mode << " " << c.source;
    }
    // What the fake camera holds afterwards, read back through the layer.
    sdk::Spinnaker_camera camera(context->camera(fake_serial));
    camera.configure_trigger(1, 0);
    EXPECT_EQ(camera.camera()->node("TriggerMode").value_text(), "On");
    EXPECT_EQ(camera.camera()->node("TriggerSource").value_text(), "Software");
    // Mode and source are both changed from the call before, so the values read back cannot be
    // left over from it: source 0 reads as "Software" and source 1 as "Line0".
    camera.configure_trigger(0, 1);
    EXPECT_EQ(camera.camera()->node("TriggerMode").value_text(), "Off");
    EXPECT_EQ(camera.camera()->node("TriggerSource").value_text(), "Line0");
}

TEST_F(Spinnaker_wrappers, a_camera_without_user_sets_and_chunks_collects_one_error_per_failed_step)
{
    const auto context = sdk::Spinnaker_context::instance();
    sdk::Spinnaker_camera camera(context->camera(fake_serial));
    // Construction tried the "Default" user set, which the fake camera lacks.
    ASSERT_EQ(camera.errors().size(), 1u);
    EXPECT_NE(camera.errors()[0].find("UserSetSelector"), std::string::npos) << camera.errors()[0];
    // The result is true when errors have been collected, so true means failure here. Set 0 is
    // missing as well and adds the second error to the one from construction.
    EXPECT_TRUE(camera.load_user_set(0));
    EXPECT_EQ(camera.errors().size(), 2u);

    const auto before = camera.camera()->written().size();
    // This step reports the other way round from load_user_set: false goes with the failure that
    // adds the third error. The journal still shows the refused write, so it records attempts and
    // not only successes.
    EXPECT_FALSE(camera.enable_chunk_data());
    ASSERT_EQ(camera.errors().size(), 3u);
    EXPECT_NE(camera.errors()[2].find("ChunkModeActive"), std::string::npos) << camera.errors()[2];
    // The first step failed: selector and enable were left alone.
    EXPECT_EQ(written_after(*camera.camera(), before), std::vector<std::string>{"ChunkModeActive=true"});
    // The error list only grows; a later good step still reports it.
    EXPECT_TRUE(camera.configure_trigger(0, 16));
    EXPECT_EQ(camera.errors().size(), 3u);
}

TEST_F(Spinnaker_wrappers, user_sets_of_the_test_hook_are_selected_and_loaded)
{
    // The hook goes in before the context and the camera are made, so that the load during
    // construction succeeds and the error list starts empty.
    api::set_test_hook(user_set_hook());
    const auto context = sdk::Spinnaker_context::instance();
    sdk::Spinnaker_camera camera(context->camera(fake_serial));
    // GoogleTest evaluates the streamed part only when the check fails, so front() is called only
    // when the list has an entry.
    EXPECT_TRUE(camera.errors().empty()) << camera.errors().front();
    const auto before = camera.camera()->written().size();
    EXPECT_FALSE(camera.load_user_set(2));
    // The selector has to be written before the load command, since the command acts on the set
    // selected at that moment. Number 2 is the third entry of the hook's table and reads back as
    // "UserSet1".
    EXPECT_EQ(written_after(*camera.camera(), before),
              (std::vector<std::string>{"UserSetSelector=2", "UserSetLoad=execute"}));
    EXPECT_EQ(camera.camera()->node("UserSetSelector").value_text(), "UserSet1");
    // A value outside the SDK's table is refused and collected.
    EXPECT_TRUE(camera.load_user_set(7));
    EXPECT_EQ(camera.errors().size(), 1u);
}

TEST_F(Spinnaker_wrappers, a_camera_whose_init_fails_loads_no_user_set_and_fails_every_later_step)
{
    // The user sets are present here too, so the empty journal below is due to the refused opening
    // and not to missing nodes.
    auto hook = user_set_hook();
    hook.refused_opens.insert(fake_serial);
    api::set_test_hook(hook);
    const auto context = sdk::Spinnaker_context::instance();
    sdk::Spinnaker_camera camera(context->camera(fake_serial));
    ASSERT_EQ(camera.errors().size(), 1u);
    EXPECT_NE(camera.errors()[0].find("refused"), std::string::npos);
    EXPECT_TRUE(camera.camera()->written().empty());
    // Both later steps still run and add one error each to the one from construction, which makes
    // three. The two results differ because the methods report failure with opposite values.
    EXPECT_TRUE(camera.configure_trigger(0, 16));
    EXPECT_FALSE(camera.enable_chunk_data());
    EXPECT_EQ(camera.errors().size(), 3u);
}

TEST_F(Spinnaker_wrappers, the_grabber_wrapper_fills_the_image_or_leaves_it_empty)
{
    const auto context = sdk::Spinnaker_context::instance();
    // The grabber is given the same camera object that the test later starts and stops, so
    // acquisition begun through one is seen by the other.
    const auto camera = sdk::make_spinnaker_camera(context->camera(fake_serial));
    sdk::Spinnaker_grabber grabber(camera);
    {
        // Not acquiring: the failure stays inside the wrapper.
        api::Image_ptr image;
        // A failed grab does not throw. The caller learns of it only from the empty image pointer
        // and has to test that before use.
        grabber.grab(image);
        EXPECT_FALSE(image);
    }
    camera->write()->camera()->begin_acquisition();
    api::Image_ptr image;
    // A single grab may come back empty even while the camera is acquiring, so up to ten are tried
    // and the loop ends at the first image.
    for (int attempt = 0; attempt < 10 && !image; ++attempt)
        grabber.grab(image);
    ASSERT_TRUE(image);
    ASSERT_TRUE(image->is_valid());
    EXPECT_EQ(image->get_pixel_format(), 0); // Mono8
    EXPECT_GT(image->get_width(), 0);
    // Mono8 stores one byte per pixel, so the size in bytes equals width times height with no
    // padding at the row ends.
    EXPECT_EQ(image->get_image_size(),
              static_cast<std::size_t>(image->get_width()) * static_cast<std::size_t>(image->get_height()));
    // Without chunks the buffer's own frame id and time stamp.
    EXPECT_GT(image->get_chunk_data().get_timestamp(), 0);
    // Releasing ends the use of the buffer but leaves the pointer set. From then on is_valid() is
    // false and reading the width throws, so a non-null pointer alone does not prove that the
    // image can be read.
    image->release();
    EXPECT_FALSE(image->is_valid());
    EXPECT_THROW(image->get_width(), api::Exception);

    camera->write()->camera()->end_acquisition();
}

TEST(Spinnaker_pixel_format_names, name_the_sdk_values)
{
    // The numbers must agree with the SDK's own enumeration. A name that the lookup does not know,
    // here Mono12Packed, gives -1, which is none of the valid formats.
    const std::pair<const char*, api::Pixel_format> cases[] = {
        {"Mono8", 0},     {"Mono16", 1},     {"RGB8Packed", 2},    {"BayerGR8", 3}, {"BayerBG8", 6},
        {"BayerGR16", 7}, {"BayerBG16", 10}, {"YUV422Packed", 17}, {"BGRa8", 28},   {"Mono12Packed", -1},
    };
    for (const auto& [name, value] : cases)
        EXPECT_EQ(api::pixel_format_of_name(name), value) << name;
}

} // namespace
} // namespace keldo::test
