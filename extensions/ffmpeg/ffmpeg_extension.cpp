/*
 * Connects the extension's entry points to FFmpeg and to two factories. The constructor announces
 * the capabilities and builds both factories, which the accessors then hand out as shared
 * pointers. A recording manager given by the host goes into a static slot instead of a member, so
 * that the free function recording_manager_instance can serve code that has no extension object.
 * Settings act on FFmpeg's log level and are passed on to the transformer factory; the program
 * option prints library information and yields an exit code.
 */
#include "ffmpeg_extension.h"

#include "keldo/exception.h"
#include "keldo/ext/ffmpeg/ffmpeg_headers.h"
#include "keldo/ext/ffmpeg/hardware_devices.h"
#include "keldo/ext/ffmpeg/log_bridge.h"
#include "keldo/util/rec/recording_manager.h"
#include "keldo/util/weak_slot.h"
#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/extension_export.h"

extern "C"
{
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
}

#include <iostream>

namespace keldo::xtn::ffmpeg
{
namespace
{
// The slot is a local static: it is built on first use, so it does not depend on the order in
// which static objects are initialised.
util::Weak_slot<util::rec::Recording_manager>& recording_manager_slot()
{
    static util::Weak_slot<util::rec::Recording_manager> slot;
    return slot;
}

std::string version_text(unsigned version)
{
    // FFmpeg packs a version as major, minor and micro, the last two in 8 bits each: 0x3B2564
    // gives "59.37.100".
    return std::to_string(version >> 16) + "." + std::to_string((version >> 8) & 0xff) + "." +
           std::to_string(version & 0xff);
}

std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    // The separator goes in front of a name once the text holds something, so {"a", "b"} gives "a,
    // b" and an empty list an empty text.
    for (const auto& name : names)
        text += (text.empty() ? "" : ", ") + name;
    return text;
}
} // namespace

std::shared_ptr<util::rec::Recording_manager> recording_manager_instance()
{
    return recording_manager_slot().get_or_keep([] { return util::rec::Recording_manager::instance(); });
}

void print_ffmpeg_info(std::ostream& out)
{
    out << "\n"
        << "FFmpeg version " << av_version_info() << "\n"
        << "license        " << avutil_license() << "\n"
        << "configuration  " << avutil_configuration() << "\n"
        << "libavutil      " << version_text(avutil_version()) << "\n"
        << "libavcodec     " << version_text(avcodec_version()) << "\n"
        << "libavformat    " << version_text(avformat_version()) << "\n"
        << "libavdevice    " << version_text(avdevice_version()) << "\n"
        << "libavfilter    " << version_text(avfilter_version()) << "\n"
        << "swscale        " << version_text(swscale_version()) << "\n"
        << "swresample     " << version_text(swresample_version()) << "\n"
        << "decoders       " << joined(ext::ffmpeg::decoder_devices()) << "\n"
        << "encoders       " << joined(ext::ffmpeg::encoder_devices()) << "\n"
        << "\n";
}

FFmpeg_extension::FFmpeg_extension()
{
    // Each name belongs to one of the capability interfaces the class derives from; the two lists
    // have to change together.
    add_capability(cap::names::recording_manager());
    add_capability(cap::names::program_options());
    add_capability(cap::names::component_factory());
    add_capability(cap::names::transformer_factory());
    component_factory_ = std::make_shared<FFmpeg_component_factory>();
    transformer_factory_ = std::make_shared<FFmpeg_transformer_factory>();
}

FFmpeg_extension::~FFmpeg_extension()
{
    // Released in the reverse order of creation. A factory lives on while a caller still holds the
    // pointer an accessor returned.
    transformer_factory_.reset();
    component_factory_.reset();
}

void FFmpeg_extension::set_singletons(const Extension_singletons& singletons)
{
    adopt_singletons(singletons);
}

std::string FFmpeg_extension::name() const
{
    return "keldo::xtn::ffmpeg::FFmpeg_extension";
}

void FFmpeg_extension::set_settings(const boost::property_tree::ptree& settings)
{
    const auto& levels = ext::ffmpeg::ffmpeg_log_level_names();
    // A missing entry differs from an unknown one: it is looked up as "info" and sets that level
    // for the whole process.
    const auto level = levels.find(settings.get<std::string>("log_level", "info"));
    if (level != levels.end())
        av_log_set_level(level->second);
    transformer_factory_->set_settings(settings);
}

void FFmpeg_extension::set_recording_manager(const std::shared_ptr<util::rec::Recording_manager>& manager)
{
    if (!manager)
        throw Invalid_pointer();
    recording_manager_slot().set(manager);
}

boost::program_options::options_description FFmpeg_extension::options_description()
{
    // 80 is the line length of the help text, 40 the least width kept for the descriptions.
    boost::program_options::options_description group("FFmpeg extension", 80, 40);
    group.add_options()("ffmpeg-info", "Display FFmpeg version and configuration info.");
    return group;
}

std::optional<int> FFmpeg_extension::process(const boost::program_options::variables_map& variables)
{
    if (variables.count("ffmpeg-info") == 0)
        return std::nullopt;
    print_ffmpeg_info(std::cout);
    // Flushed here so that the text is out before the caller acts on the exit code.
    std::cout.flush();
    return 0;
}

std::shared_ptr<cap::cmp::Extension_component_factory> FFmpeg_extension::component_factory()
{
    return component_factory_;
}

std::shared_ptr<keldo::tsf::Transformer_factory> FFmpeg_extension::transformer_factory()
{
    return transformer_factory_;
}

} // namespace keldo::xtn::ffmpeg

KELDO_EXTENSION(keldo::xtn::ffmpeg::FFmpeg_extension)
