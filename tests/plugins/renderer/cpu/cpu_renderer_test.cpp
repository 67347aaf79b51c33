/*
 * Runs the CPU renderer as a loaded plugin component and checks what it logs, refuses and sends
 * out. A set-up is written to a JSON file, the component gets that file as a property and is
 * initialized, and for the frame tests it is then started and fed messages on "input" while
 * Component_outputs gathers the results. The file must be in place before initialization, as that
 * is when the chains are made from it. Expected pixels come from Camera_chain run directly on the
 * same bytes, so that test covers the component's message handling rather than the projection
 * itself.
 */
#include "camera_chain.h"
#include "renderer_setups.h"

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/exception.h"
#include "keldo/prj/setup_file.h"
#include "keldo/prj/setup_message_builder.h"

#include "support/captured_log.h"
#include "support/component/component_outputs.h"
#include "support/component/plugin_components.h"
#include "support/component/running_component.h"
#include "support/data/raw_video.h"
#include "support/temporary_folder.h"

#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>

#include <fstream>

namespace
{
using namespace keldo;
using namespace keldo::test;
using namespace keldo::test::renderer;
namespace pbc = keldo::pb::container::v1;
namespace pbd = keldo::pb::container::v1::data;
using keldo::cmp::plg::renderer::cpu::Camera_chain;
using keldo::cmp::plg::renderer::cpu::Output_image;

// The stream is a temporary, so the file is flushed and closed when the statement ends and a
// component can read it straight away. An existing file is overwritten, which the test of repeated
// initialization depends on.
void write_setup(m::Setup setup, const std::filesystem::path& file)
{
    prj::Setup_message_builder builder;
    std::ofstream(file) << prj::setup_to_json(builder.build(setup));
}

// Bytes run through 1 to 250 and are never zero: seed 5 starts 6, 13, 20. The seeds 5, 9 and 11
// give pictures that differ in every byte, so a test can tell which message was used.
std::string frame_bytes(int w, int h, std::uint8_t seed)
{
    std::string bytes(static_cast<std::size_t>(w * h * 3), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(1 + (i * 7 + seed) % 250);
    return bytes;
}

// Builds an input message holding one raw video item under the given stream key. The format
// changes only the metadata: the buffer has three bytes a pixel whatever it says. cut takes bytes
// off the end after the size is declared, making a frame shorter than it claims, and must not
// exceed w * h * 3.
std::shared_ptr<const cmp::Message> frame(const std::string& key, int w, int h, std::uint8_t seed = 3,
                                          pbd::VideoCodecProperties::PixelFormatType format =
                                              pbd::VideoCodecProperties::PIX_FMT_RGB24,
                                          std::size_t cut = 0)
{
    auto base = std::make_shared<cmp::msg::Base_type>();
    base->set_sourceid("camera");
    base->add_commands();
    auto* item = base->add_data();
    set_raw_video(*item, format, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    item->add_streamindices(key);
    std::string bytes = frame_bytes(w, h, seed);
    bytes.resize(bytes.size() - cut);
    item->set_buffer(bytes);
    return std::make_shared<cmp::msg::Base_type_safe_message>(
        std::make_shared<cmp::msg::Base_type_safe>(base));
}

// Undoes the wrapping done by frame. The cast is unchecked, so the message must really be a
// Base_type_safe_message, and the result is a reference rather than a copy, so whatever owns the
// container must outlive its use.
const pbc::BaseType& content(const cmp::Component::Input_message& message)
{
    return *std::static_pointer_cast<const cmp::msg::Base_type_safe_message>(message)->get_base_type_safe()->read();
}

class Cpu_renderer : public ::testing::Test
{
  protected:
    // Returns the component neither initialized nor started, so that a test can also check an
    // initialization that fails. The counter gives each call its own file, and several renderers
    // in one test don't overwrite each other's set-up.
    std::shared_ptr<cmp::Component> renderer(const m::Setup& setup, const std::string& stream_index = "1")
    {
        const auto file = folder.path() / ("setup" + std::to_string(files++) + ".json");
        write_setup(setup, file);
        auto r = create_plugin("renderer_cpu", "cpu");
        set_value(*r, "file", file.string());
        set_value(*r, "stream_index", stream_index);
        return r;
    }

    Temporary_folder folder;
    int files = 0;
};

TEST_F(Cpu_renderer, description_and_properties)
{
    auto r = create_plugin("renderer_cpu", "cpu");
    const auto& info = r->get_component_info();
    EXPECT_EQ(info.type_name(), "keldo::cmp::plg::renderer::cpu::Cpu_renderer");
    ASSERT_EQ(info.input_pipes().size(), 1u);
    EXPECT_EQ(info.input_pipes().begin()->first, "input");
    EXPECT_EQ(info.output_pipes().begin()->first, "output");
    EXPECT_EQ(std::get<std::string>(r->properties().get_property("stream_index")->get_value()), "1");
    EXPECT_EQ(std::get<std::string>(r->properties().get_property("file")->get_value()), "");
    EXPECT_NE(r->properties().find_property("branch"), nullptr);

    // Creation with stored values, even an empty set, must throw, and the message has to contain
    // both the display name and the type name.
    const auto values = stored_component_values({});
    try
    {
        create_plugin("renderer_cpu", "cpu", &values);
        FAIL() << "constructed from properties";
    }
    catch (const cmp::Component_construction_from_properties_not_supported& e)
    {
        EXPECT_NE(std::string(e.what()).find("CPU Renderer"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find("keldo::cmp::plg::renderer::cpu::Cpu_renderer"), std::string::npos);
    }
}

TEST_F(Cpu_renderer, composes_when_every_key_is_pending)
{
    auto first = fisheye_view(m::Euler{0, 0.3, 0.15, -0.2}, "keldo:/pipe?name=cam1&streams=1");
    auto second = fisheye_view(m::Euler{0, -1.2, 0.0, 0.0}, "keldo:/pipe?streams=2");
    // stream_index labels the output and does not choose the inputs: no chain reads key 3, yet the
    // output comes once 1 and 2 are there, and carries "1,2,3" as a single index.
    auto r = renderer(setup_of({first, second}, m::Size{95.9, 60.7}), "1,2,3");
    ASSERT_TRUE(r->initialize_component(cmp::Component_context()));
    ASSERT_TRUE(r->start_component());
    Component_outputs outputs(*r);
    EXPECT_TRUE(r->receive("input", frame("1", 64, 48, 5), {"up"}));
    // A second frame for key 1 replaces the pending one; it doesn't stand in for the missing key
    // 2.
    EXPECT_TRUE(r->receive("input", frame("1", 64, 48, 9), {"up"}));
    EXPECT_EQ(outputs.count(), 0u);
    // A key that names no chain is not waited for.
    EXPECT_TRUE(r->receive("input", frame("7", 64, 48), {"up"}));
    EXPECT_EQ(outputs.count(), 0u);
    EXPECT_TRUE(r->receive("input", frame("2", 64, 48, 11), {"up"}));
    ASSERT_EQ(outputs.count(), 1u);
    const auto& out = content(outputs.on("output").at(0));
    EXPECT_EQ(out.sourceid(), "cpu");
    EXPECT_EQ(out.commands_size(), 1);
    ASSERT_EQ(out.data_size(), 1);
    ASSERT_EQ(out.data(0).streamindices_size(), 1);
    EXPECT_EQ(out.data(0).streamindices(0), "1,2,3");
    // GetExtension returns a default instance when an extension is absent, so missing metadata
    // would show up as a wrong size below.
    const auto& video = out.data(0).metadata().codec().properties().GetExtension(
        pbd::MediaCodecProperties::MediaProperties).GetExtension(pbd::VideoCodecProperties::VideoProperties);
    EXPECT_EQ(video.width(), 95u);
    EXPECT_EQ(video.height(), 60u);
    EXPECT_EQ(video.pixelformat(), pbd::VideoCodecProperties::PIX_FMT_RGB24);

    // The same pictures in process: the second message of key 1 counts.
    Output_image expected(95, 60);
    const auto a = frame_bytes(64, 48, 9);
    const auto b = frame_bytes(64, 48, 11);
    // Both chains compose into one image, so the byte comparison also covers how the two pictures
    // combine. Seeds 9 and 11 are those of the frames that should have been used.
    Camera_chain(*first).compose({reinterpret_cast<const std::uint8_t*>(a.data()), 64, 48}, expected, {});
    Camera_chain(*second).compose({reinterpret_cast<const std::uint8_t*>(b.data()), 64, 48}, expected, {});
    EXPECT_EQ(out.data(0).buffer(), std::string(expected.bytes.begin(), expected.bytes.end()));

    // The next output needs both keys again.
    EXPECT_TRUE(r->receive("input", frame("2", 64, 48), {"up"}));
    EXPECT_EQ(outputs.count(), 1u);
}

TEST_F(Cpu_renderer, output_size_is_the_scene_size_truncated)
{
    // Fractions above one half tell truncation from rounding, which would give 1920 by 1081.
    auto r = renderer(setup_of({fisheye_view()}, m::Size{1919.9, 1080.7}));
    ASSERT_TRUE(r->initialize_component(cmp::Component_context()));
    ASSERT_TRUE(r->start_component());
    Component_outputs outputs(*r);
    EXPECT_TRUE(r->receive("input", frame("1", 32, 32), {"up"}));
    ASSERT_EQ(outputs.count(), 1u);
    const auto& video = content(outputs.on("output").at(0)).data(0).metadata().codec().properties().GetExtension(
        pbd::MediaCodecProperties::MediaProperties).GetExtension(pbd::VideoCodecProperties::VideoProperties);
    EXPECT_EQ(video.width(), 1919u);
    EXPECT_EQ(video.height(), 1080u);
    // Rows are packed without padding: 1919 * 3 = 5757 bytes is no multiple of four, so aligned
    // rows would make the buffer larger.
    EXPECT_EQ(content(outputs.on("output").at(0)).data(0).buffer().size(), 1919u * 1080u * 3u);
}

TEST_F(Cpu_renderer, refuses_unsupported_and_short_frames)
{
    auto r = renderer(setup_of({fisheye_view()}));
    ASSERT_TRUE(r->initialize_component(cmp::Component_context()));
    ASSERT_TRUE(r->start_component());
    Component_outputs outputs(*r);
    const std::string warning =
        "Component \"cpu\", input pipe 'input': Received unsupported codec or format from 'up'.";
    {
        // Each refusal has a log of its own, so the second check can't be met by the warning from
        // the first.
        Captured_log log;
        EXPECT_FALSE(r->receive("input", frame("1", 16, 16, 1, pbd::VideoCodecProperties::PIX_FMT_RGBA), {"up"}));
        EXPECT_TRUE(log.mentions(warning));
    }
    {
        Captured_log log;
        // The metadata promises 16 * 16 * 3 = 768 bytes and the buffer holds 767.
        EXPECT_FALSE(r->receive("input", frame("1", 16, 16, 1, pbd::VideoCodecProperties::PIX_FMT_RGB24, 1), {"up"}));
        EXPECT_TRUE(log.mentions(warning));
    }
    EXPECT_EQ(outputs.count(), 0u);
    // The set-up needs just one key, so an accepted frame composes at once. This shows that BGR24
    // is taken and that the refusals before it don't block later frames.
    EXPECT_TRUE(r->receive("input", frame("1", 16, 16, 1, pbd::VideoCodecProperties::PIX_FMT_BGR24), {"up"}));
    EXPECT_EQ(outputs.count(), 1u);
    const auto other = std::make_shared<cmp::msg::Base_type_message>(std::make_shared<cmp::msg::Base_type>());
    EXPECT_FALSE(r->receive("input", other, {"up"})); // the host reports the failed down-cast
}

TEST_F(Cpu_renderer, initializing_again_replaces_the_chains)
{
    const auto file = folder.path() / "changing.json";
    // The first set-up waits for keys 1 and 2, the second for key 2 alone. If the old chains were
    // still there after the second initialization, the single frame for key 2 would stay pending
    // and no output would come.
    write_setup(setup_of({fisheye_view(m::Euler{0, 0, 0, 0}, "keldo:/pipe?streams=1"),
                          fisheye_view(m::Euler{0, 1, 0, 0}, "keldo:/pipe?streams=2")}),
                file);
    auto r = create_plugin("renderer_cpu", "cpu");
    set_value(*r, "file", file.string());
    ASSERT_TRUE(r->initialize_component(cmp::Component_context()));
    write_setup(setup_of({fisheye_view(m::Euler{0, 0, 0, 0}, "keldo:/pipe?streams=2")}), file);
    ASSERT_TRUE(r->initialize_component(cmp::Component_context()));
    ASSERT_TRUE(r->start_component());
    Component_outputs outputs(*r);
    EXPECT_TRUE(r->receive("input", frame("2", 32, 32), {"up"}));
    EXPECT_EQ(outputs.count(), 1u);
}

TEST_F(Cpu_renderer, bad_camera_sources_fail_initialize)
{
    // Errors in the source must come out as a logged exception and a false result, not as a throw.
    // The second source has no scheme and still fails over its key 'rate', so a missing scheme is
    // not what is reported.
    for (const auto& [source, text] :
         {std::pair{"rtsp://host/stream", "Invalid uri-scheme 'rtsp'."},
          std::pair{"/pipe?streams=3&rate=5", "Invalid uri-key 'rate'."}})
    {
        auto r = renderer(setup_of({fisheye_view(m::Euler{}, source)}));
        Captured_log log;
        EXPECT_FALSE(r->initialize_component(cmp::Component_context())) << source;
        EXPECT_TRUE(log.mentions(text)) << source;
        EXPECT_TRUE(log.mentions("Exception: ")) << source;
    }
    // A view whose camera lacks its extrinsic is skipped with its uid named.
    {
        // The incomplete view reads stream 1 and the complete one stream 2. Output after a frame
        // for key 2 alone shows that a skipped view's key is not waited for.
        auto lacking = fisheye_view();
        lacking->camera->extrinsic.reset();
        auto r = renderer(setup_of({lacking, fisheye_view(m::Euler{}, "keldo:/pipe?streams=2")}));
        Captured_log log;
        EXPECT_TRUE(r->initialize_component(cmp::Component_context()));
        EXPECT_TRUE(log.mentions(boost::uuids::to_string(lacking->uid)));
        ASSERT_TRUE(r->start_component());
        Component_outputs outputs(*r);
        EXPECT_TRUE(r->receive("input", frame("2", 16, 16), {"up"}));
        EXPECT_EQ(outputs.count(), 1u);
    }
    // A missing set-up file loads the empty set-up and never composes.
    auto r = create_plugin("renderer_cpu", "cpu");
    set_value(*r, "file", (folder.path() / "absent.json").string());
    Captured_log log;
    EXPECT_TRUE(r->initialize_component(cmp::Component_context()));
    EXPECT_TRUE(log.mentions("has been loaded"));
}

} // namespace
