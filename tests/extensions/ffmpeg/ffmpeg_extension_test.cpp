// The FFmpeg extension as the host loads it: its name and capabilities, its
// log-level setting, its option group and its component factory.
#include "ffmpeg_fixture.h"

#include "keldo/exception.h"
#include "keldo/ext/ffmpeg/ffmpeg_headers.h"
#include "keldo/xtn/cap/po/extension_with_program_options.h"
#include "keldo/xtn/cap/st/rec/extension_with_recording_manager.h"
#include "keldo/xtn/cap/tsf/extension_with_transformer_factory.h"

#include "keldo/cmp/prop/property_makers.h"

#include "support/captured_stdout.h"

#include <gtest/gtest.h>

#include <boost/program_options.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

namespace
{
using namespace keldo::test::ffmpeg;
namespace po = boost::program_options;

// Pins down what a host sees of the extension, from its identity through to the defaults of the
// components it makes. The tests of single capabilities go through this helper, which casts the
// extension to the capability interface asked for and throws when it isn't offered, so a lost
// capability fails the test instead of dereferencing null. The component tests take the factory
// from the fixture and create components either without stored values, which works, or with them,
// which must be refused. FFmpeg's log level is state of the whole process, so the test that
// changes it also restores it.
template <typename Capability> Capability& capability()
{
    // The cast is made on the pointer because a failed pointer cast gives null, which the next
    // line turns into an error with a message; a failed reference cast would throw std::bad_cast
    // instead.
    auto* found = dynamic_cast<Capability*>(&ffmpeg_extension());
    if (!found)
        throw std::runtime_error("capability missing");
    return *found;
}

TEST(Ffmpeg_extension, offers_exactly_its_four_capabilities)
{
    auto& extension = ffmpeg_extension();
    EXPECT_EQ(extension.name(), "keldo::xtn::ffmpeg::FFmpeg_extension");
    // The comparison is with the whole set, so an added capability fails here just as a missing
    // one does.
    EXPECT_EQ(extension.capabilities(), (std::set<std::string>{"component_factory", "program_options",
                                                               "recording_manager", "transformer_factory"}));
    EXPECT_FALSE(extension.has_capability("runnable_factory"));
    // Names are matched with their case: "component_factory" is offered, but the same word with a
    // capital is not.
    EXPECT_FALSE(extension.has_capability("Component_factory"));
    EXPECT_NE(capability<keldo::xtn::cap::tsf::Extension_with_transformer_factory>().transformer_factory(),
              nullptr);
    // A null manager has to be rejected by the call itself, not when a recording is first needed.
    EXPECT_THROW(
        capability<keldo::xtn::cap::st::rec::Extension_with_recording_manager>().set_recording_manager(
            nullptr),
        keldo::Invalid_pointer);
}

TEST(Ffmpeg_extension, sets_ffmpegs_log_level_from_its_settings)
{
    const int saved = av_log_get_level();
    struct Case
    {
        const char* level; // null: no "log_level" key
        int expected;
    };
    // Starts from a level that no case expects (AV_LOG_ERROR is 16), so the first case passes only
    // if a missing key really sets 32, FFmpeg's info level, and doesn't just leave the level
    // alone.
    av_log_set_level(AV_LOG_ERROR);
    // The order matters, since a name that isn't known keeps the level of the case before it:
    // "loud" stays at -8 from "quiet", and the empty name stays at 56 from "trace". Moving a case
    // changes what its successor must expect.
    for (const Case c : {Case{nullptr, 32}, Case{"debug", 48}, Case{"DEBUG", 48}, Case{"quiet", -8},
                         Case{"loud", -8}, Case{"trace", 56}, Case{"", 56}})
    {
        boost::property_tree::ptree settings;
        settings.put("enabled", true);
        // A null leaves the key out altogether, which differs from storing an empty name: the
        // first gives the default of 32, the second changes nothing.
        if (c.level)
            settings.put("log_level", c.level);
        ffmpeg_extension().set_settings(settings);
        EXPECT_EQ(av_log_get_level(), c.expected) << (c.level ? c.level : "(missing)");
    }
    av_log_set_level(saved);
}

TEST(Ffmpeg_extension, prints_ffmpegs_information_only_when_asked)
{
    auto& options = capability<keldo::xtn::cap::po::Extension_with_program_options>();
    const auto group = options.options_description();
    std::ostringstream help;
    help << group;
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test; Boost prints the group's caption, a colon and a line break first.
    EXPECT_EQ(help.str().rfind("FFmpeg extension:\n", 0), 0u) << help.str();
    ASSERT_EQ(group.options().size(), 1u);
    EXPECT_EQ(group.options()[0]->long_name(), "ffmpeg-info");
    EXPECT_EQ(group.options()[0]->description(), "Display FFmpeg version and configuration info.");

    po::variables_map none;
    po::store(po::command_line_parser(std::vector<std::string>{}).options(group).run(), none);
    // No value means that the extension had nothing to do, as opposed to the 0 returned below once
    // the option was handled.
    EXPECT_EQ(options.process(none), std::nullopt);
    po::variables_map asked;
    po::store(po::command_line_parser(std::vector<std::string>{"--ffmpeg-info"}).options(group).run(), asked);
    // The capture has to exist before process() runs, because the information is printed during
    // that call.
    keldo::test::Captured_stdout out;
    EXPECT_EQ(options.process(asked), 0);
    const std::string text = out.take();
    // The leading line break ties the match to the start of a line, and only the major version is
    // fixed, so another minor release of libavcodec 59 still passes.
    EXPECT_NE(text.find("\nlibavcodec     59."), std::string::npos) << text;
}

TEST(Ffmpeg_component_factory, lists_and_makes_its_types_by_exact_type_id)
{
    auto& factory = ffmpeg_factory();
    const auto infos = factory.component_infos();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {converter_type, "Media Converter"},    {decoder_type, "Media Decoder"},
        {encoder_type, "Media Encoder"},        {filter_type, "Media Filter"},
        {grabber_type, "Media Grabber"},        {muxer_type, "Media Multiplexer"},
        {test_source_type, "Media Test Source"}};
    // Stops the test on a different count, since the loop below indexes both lists with the same
    // i. Comparing by position also fixes the order in which the types are listed.
    ASSERT_EQ(infos.size(), expected.size());
    for (std::size_t i = 0; i < infos.size(); ++i)
    {
        EXPECT_EQ(infos[i].type_name(), expected[i].first);
        EXPECT_EQ(infos[i].display_name().str(), expected[i].second);
        EXPECT_EQ(factory.create_component(expected[i].first, nullptr)->get_component_info().type_name(),
                  expected[i].first);
    }
    for (const auto& info : infos)
    {
        EXPECT_EQ(info.icon().size(), 2131u);
        // The left search finds only this box and the right one the first viewBox of whatever
        // value, so an earlier one with other numbers would make the positions differ.
        EXPECT_EQ(info.icon().find("viewBox=\"-5 -5 70 70\""), info.icon().find("viewBox"));
        // The test source has no inputs to process.
        EXPECT_EQ(info.processing_policy(), info.type_name() == test_source_type ? 2 : 1);
        ASSERT_GE(info.keywords().size(), 1u);
        EXPECT_EQ(info.keywords()[0].id(), "video");
    }
    // Equal lengths don't prove equal icons, so the converter's and the decoder's are compared in
    // full.
    EXPECT_EQ(infos[0].icon(), infos[1].icon());

    const auto decoder = factory.create_component(decoder_type, nullptr);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->get_component_info().display_name().str(), "Media Decoder");
    EXPECT_EQ(factory.create_component(converter_type, nullptr)->get_component_info().display_name().str(),
              "Media Converter");
    // An id that matches no type gives null and not an exception, so callers have to check the
    // result before using it.
    EXPECT_EQ(factory.create_component("keldo::cmp::plg::ffmpeg::decoder::ffmpeg_decoder_plugin", nullptr),
              nullptr);
    EXPECT_EQ(factory.create_component("keldo::cmp::plg::ffmpeg::grabber::FFmpeg_grabber_plugin", nullptr),
              nullptr);
}

TEST(Ffmpeg_component_factory, refuses_stored_values_naming_the_component_and_its_identifier)
{
    // Left empty on purpose: passing a map at all is what gets refused, whatever it holds, while a
    // null pointer creates the component normally.
    keldo::cmp::Property_id_to_value_map values;
    const std::vector<std::pair<std::string, std::string>> cases = {
        {decoder_type,
         "keldo::xtn::: Component 'Media Decoder' with ID '02c423d9-b505-4cfd-9ec7-7c9fb5abf20a' "
         "does not support construction from properties."},
        {converter_type,
         "keldo::xtn::: Component 'Media Converter' with ID '721e7a49-b88f-4d70-b0ea-e35a479f6d71' "
         "does not support construction from properties."},
        {encoder_type,
         "keldo::xtn::: Component 'Media Encoder' with ID '591eb8c3-b969-45c0-a094-36edc173e308' "
         "does not support construction from properties."},
        {filter_type, "keldo::xtn::: Component 'Media Filter' with ID '1ebaea1c-d105-403e-87ee-4dab34d90634' "
                      "does not support construction from properties."},
        {grabber_type,
         "keldo::xtn::: Component 'Media Grabber' with ID 'f241a043-8774-4502-865e-aeefdfcc2745' "
         "does not support construction from properties."},
        {muxer_type,
         "keldo::xtn::: Component 'Media Multiplexer' with ID 'dc88ee0b-42a5-4607-926e-0a69609d271a' "
         "does not support construction from properties."},
        {test_source_type,
         "keldo::xtn::: Component 'Media Test Source' with ID '00000000-0000-0000-0000-000000000000' "
         "does not support construction from properties."}};
    for (const auto& [type, text] : cases)
    {
        try
        {
            ffmpeg_factory().create_component(type, &values);
            // Reached only if nothing was thrown. An exception of another type isn't caught here
            // and fails the whole test.
            ADD_FAILURE() << type;
        }
        catch (const keldo::cmp::Component_construction_from_properties_not_supported& e)
        {
            EXPECT_EQ(std::string(e.what()), text);
        }
    }
}

TEST(Ffmpeg_components, declare_their_properties)
{
    // Nothing is set on the new component, so the values read below are its defaults.
    const auto decoder = ffmpeg_factory().create_component(decoder_type, nullptr);
    const auto device = decoder->properties().get_property("device_id");
    EXPECT_EQ(keldo::cmp::prop::value_as_string(*device), "software");
    std::vector<std::string> devices;
    ASSERT_NE(device->valid_values(), nullptr);
    // std::get throws if an entry holds something other than a string, so the loop also checks the
    // type of the values on offer.
    for (const auto& entry : device->valid_values()->entries())
        devices.push_back(std::get<std::string>(entry.value));
    EXPECT_EQ(devices, (std::vector<std::string>{"software", "vdpau", "cuda"}));
    EXPECT_EQ(keldo::cmp::prop::read_string(decoder->properties(), "options_id"), "");
    EXPECT_FALSE(keldo::cmp::prop::read_bool(decoder->properties(), "key_frames_only_id"));
    EXPECT_TRUE(keldo::cmp::prop::read_bool(decoder->properties(), "auto_conversion_id"));

    const auto converter = ffmpeg_factory().create_component(converter_type, nullptr);
    EXPECT_EQ(keldo::cmp::prop::read_string(converter->properties(), "format_id"), "rgb24");
    EXPECT_EQ(keldo::cmp::prop::read_string(converter->properties(), "options_id"), "");
    const auto* formats = converter->properties().get_property("format_id")->valid_values();
    ASSERT_NE(formats, nullptr);
    // One list serves both kinds of media: yuv420p is a pixel format, fltp a sample format for
    // audio.
    EXPECT_TRUE(formats->contains(std::string("yuv420p")));
    EXPECT_TRUE(formats->contains(std::string("fltp")));
}

} // namespace
