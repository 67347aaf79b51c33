#include "onvif_extension_discoverer.h"

#include "keldo/cmp/discovered_device.h"
#include "keldo/cmp/onvif_profile_entries.h"
#include "keldo/cmp/plg/onvif/client/encoder_option_set.h"
#include "keldo/cmp/plg/onvif/client/encoder_property_set.h"
#include "keldo/cmp/plg/onvif/client/onvif_client_base.h"
#include "keldo/cmp/prop/credentials_property_group.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/prop/resolution_property_group.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/simple_property_container.h"
#include "keldo/exception.h"
#include "keldo/ext/gsoap/onvif/client/onvif_device_connection.h"
#include "keldo/ext/gsoap/onvif/data/tt/encoding_info.h"
#include "keldo/log/logger.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/reader_writer_safe.h"
#include "keldo/res/credentials_manager_subject.h"
#include "keldo/util/uri_parser.h"
#include "keldo/xtn/credentials_manager_subject_holder.h"

#include <cstdint>
#include <limits>
#include <mutex>
#include <utility>

namespace keldo::xtn::onvif
{

namespace tt = ext::gsoap::onvif::data::tt;
namespace client = ext::gsoap::onvif::client;
namespace plg_client = cmp::plg::onvif::client;
namespace prop = cmp::prop;
namespace proto = pb::controlmessages::v1;

namespace
{

const char* const wsdd_discoverer_id = "keldo::xtn::wsdd::Wsdd_extension_onvif_discoverer";

void log_line(log::Severity severity, const std::string& text)
{
    log::log_message(log::Log_record_header(severity), log::join_with_colon(discoverer_log_prefix(), text));
}

std::uint32_t non_negative(std::int32_t value)
{
    if (value < 0)
        throw Bad_cast_to();
    return static_cast<std::uint32_t>(value);
}

std::int32_t range_minimum(const tt::Int_interval& range)
{
    return range.minimum();
}

std::int32_t range_maximum(const tt::Int_interval& range)
{
    return range.maximum();
}

// Frame rate, interval and bit rate of an encoding without rate control: the
// extension's options2 first (with their bit-rate maximum), then the plain
// options (bit rate 10000), else the defaults.
template <typename Options, typename Options2>
void rates_from_options(Profile_encoder_settings& settings, const std::shared_ptr<Options2>& extended,
                        const std::shared_ptr<Options>& plain)
{
    if (extended)
    {
        settings.frame_rate = range_minimum(extended->frame_rate_range);
        settings.encoding_interval = non_negative(range_minimum(extended->encoding_interval_range));
        settings.bit_rate = range_maximum(extended->bitrate_range);
    }
    else if (plain)
    {
        settings.frame_rate = range_minimum(plain->frame_rate_range);
        settings.encoding_interval = non_negative(range_minimum(plain->encoding_interval_range));
        settings.bit_rate = 10000.0;
    }
}

template <typename Configuration, typename Options>
void gov_and_profile(Profile_encoder_settings& settings, const std::shared_ptr<Configuration>& configuration,
                     const std::shared_ptr<Options>& options, const Enum_info& profiles,
                     const std::string& default_profile)
{
    if (configuration)
    {
        settings.gov_length = non_negative(configuration->gov_length);
        settings.profile = profiles.storage_text(static_cast<Enum_info::value_type>(configuration->profile));
    }
    else if (!options)
    {
        settings.gov_length = 1;
        settings.profile = default_profile;
    }
    else
    {
        settings.gov_length = non_negative(range_minimum(options->gov_length_range));
        settings.profile = options->profiles_supported.empty()
                               ? default_profile
                               : profiles.storage_text(
                                     static_cast<Enum_info::value_type>(options->profiles_supported.front()));
    }
}

} // namespace

Profile_encoder_settings profile_encoder_settings(const tt::Video_encoder_configuration& configuration,
                                                  const tt::Video_encoder_configuration_options& options)
{
    Profile_encoder_settings settings;
    settings.encoding =
        tt::video_encoding_info().storage_text(static_cast<Enum_info::value_type>(configuration.encoding));
    settings.width = configuration.resolution.width;
    settings.height = configuration.resolution.height;
    if (settings.width < 0 || settings.height < 0)
        throw Bad_cast_to();
    settings.quality = static_cast<double>(configuration.quality);

    const auto& extension = options.extension;
    if (configuration.rate_control)
    {
        settings.frame_rate = configuration.rate_control->frame_rate_limit;
        settings.encoding_interval = non_negative(configuration.rate_control->encoding_interval);
        settings.bit_rate = configuration.rate_control->bitrate_limit;
    }
    else if (configuration.encoding == tt::Video_encoding::jpeg)
        rates_from_options(settings, extension ? extension->jpeg : nullptr, options.jpeg);
    else if (configuration.encoding == tt::Video_encoding::mpeg4)
        rates_from_options(settings, extension ? extension->mpeg4 : nullptr, options.mpeg4);
    else
        rates_from_options(settings, extension ? extension->h264 : nullptr, options.h264);

    const auto mpeg4 = [&]
    { gov_and_profile(settings, configuration.mpeg4, options.mpeg4, tt::mpeg4_profile_info(), "Sp"); };
    const auto h264 = [&]
    { gov_and_profile(settings, configuration.h264, options.h264, tt::h264_profile_info(), "Baseline"); };
    if (configuration.encoding == tt::Video_encoding::mpeg4)
        mpeg4();
    else if (configuration.encoding == tt::Video_encoding::h264)
        h264();
    else if (options.mpeg4)
        mpeg4();
    else if (options.h264)
        h264();
    return settings;
}

namespace
{

template <typename T>
void add_record(cmp::Simple_property_container& container, const prop::Property_definition_record<T>& record)
{
    if (auto property = record.create_property())
        container.add_property(record.id(), std::move(property));
}

Message_text dynamic(std::string text)
{
    return Message_text(std::move(text), false);
}

struct Attempt_result
{
    bool success = false;
    int count = 0;
};

// The profile's properties: where it is and how to reach it, each with the
// device's answer as its one choice, then the encoder properties with the
// current settings and the device's choices, ranges and range texts.
cmp::Simple_property_container profile_container(const std::string& device_uri,
                                                 const std::optional<auth::Credentials>& credentials,
                                                 const std::optional<std::string>& hostname,
                                                 const tt::Profile& profile, const std::string& stream_uri,
                                                 const Profile_encoder_settings& settings,
                                                 const plg_client::Encoder_option_set& option_set)
{
    cmp::Simple_property_container container;
    add_record(container,
               prop::onvif_device_uri_property_definition(
                   device_uri, {{device_uri, dynamic(device_uri), dynamic(hostname.value_or(""))}}));
    if (credentials)
    {
        prop::Credentials_property_definition_record record(
            prop::Credentials_property_definition_record::Value(credentials->username, credentials->password),
            dynamic(""));
        record.add_definitions(container);
    }
    add_record(container, prop::hostname_property_definition(hostname));
    auto name = prop::onvif_profile_name_property_definition(profile.name());
    name.set_value_and_choices(profile.name(), {{profile.name(), dynamic(profile.name()), dynamic("")}});
    add_record(container, name);
    auto token = prop::onvif_profile_token_property_definition(profile.token());
    token.set_value_and_choices(profile.token(), {{profile.token(), dynamic(profile.token()), dynamic(profile.name())}});
    add_record(container, token);
    add_record(container, prop::rtsp_uri_property_definition(
                              stream_uri, {{stream_uri, dynamic(stream_uri), dynamic(profile.name())}}));

    plg_client::Encoder_property_set encoder;
    encoder.video_encoding.set_value(settings.encoding);
    encoder.resolution.set_value(prop::Resolution_property_group::Value(settings.width, settings.height));
    encoder.video_quality.set_value(settings.quality);
    encoder.framerate.set_value(settings.frame_rate);
    encoder.encoding_interval.set_value(settings.encoding_interval);
    encoder.kbitrate.set_value(settings.bit_rate);
    encoder.gov_length.set_value(settings.gov_length);
    encoder.video_encoding_profile.set_value(settings.profile);
    encoder.apply(option_set);
    encoder.add_definitions(container);
    return container;
}

Attempt_result try_device_profiles(const std::string& device_uri,
                                   const std::optional<auth::Credentials>& credentials,
                                   const res::Discoverer::Collector& collector)
{
    std::optional<client::Proxy_credentials> proxy_credentials;
    if (credentials)
        proxy_credentials = client::Proxy_credentials(credentials->username, credentials->password);
    client::Onvif_device_connection connection(device_uri, proxy_credentials);
    if (!connection.capabilities())
        return {};

    std::optional<std::string> hostname;
    if (const auto information = connection.device_proxy().get_hostname())
        hostname = information->name;

    auto* media = connection.media_proxy();
    if (!media)
    {
        log_line(log::Severity::Debug, format("ONVIF device '%s' does not support media.", device_uri).text);
        return {true, 0};
    }
    const auto profiles = media->get_profiles();
    if (!profiles)
        return {};
    if (profiles->empty())
        log_line(log::Severity::Warning,
                 format("ONVIF device '%s' does not provide profiles.", device_uri).text);
    const auto options = media->get_video_encoder_configuration_options();
    if (!options)
    {
        log_line(log::Severity::Warning,
                 format("ONVIF device '%s' does not provide video encoder configuration options.", device_uri)
                     .text);
        return {};
    }

    Attempt_result result{true, 0};
    for (const auto& profile : *profiles)
    {
        const auto stream_uri = media->get_stream_uri(profile->token());
        if (!stream_uri)
        {
            log_line(log::Severity::Warning,
                     format("Profile '%s' of ONVIF device '%s' does not provide a media URI.",
                            profile->name(), device_uri)
                         .text);
            continue;
        }
        const auto& configuration = profile->video_encoder_configuration();
        if (!configuration)
        {
            log_line(
                log::Severity::Warning,
                format("Profile '%s' of ONVIF device '%s' does not provide a video encoder configuration.",
                       profile->name(), device_uri)
                    .text);
            continue;
        }
        const auto settings = profile_encoder_settings(*configuration, *options);
        const auto option_set = plg_client::make_encoder_option_set(*configuration, *options);
        const auto container = profile_container(device_uri, credentials, hostname, *profile, stream_uri->uri,
                                                 settings, *option_set);
        // Joined rather than formatted: the SDK's format() keeps at most 999
        // characters, and the texts come from the device.
        const std::string display =
            "ONVIF device URI: " + device_uri + "\nONVIF device hostname: " + hostname.value_or("-") +
            "\nONVIF device credentials: " + (credentials ? credentials->username : "-") +
            "\nONVIF profile name: " + profile->name() + "\nRTSP URI: " + stream_uri->uri;
        auto message = cmp::make_untyped_discovered_device_message(
            device_uri + " " + profile->token(), cmp::onvif_extension_discoverer_id(), display, container);
        cmp::report_discovered_device(collector, std::move(message));
        ++result.count;
        log_line(log::Severity::Debug, "Found ONVIF profile:\n" + display);
    }
    return result;
}

} // namespace

const char* discoverer_log_prefix()
{
    return "ONVIF extension discoverer";
}

credential_uri_matcher::credential_uri_matcher(const std::string& device_uri)
{
    const util::Uri_parser uri(device_uri);
    scheme_ = uri.scheme();
    host_ = uri.host();
    port_ = uri.port();
}

bool credential_uri_matcher::operator()(const std::string& record_uri) const
{
    const util::Uri_parser uri(record_uri);
    const auto differs = [](const std::string& a, const std::string& b)
    { return !a.empty() && !b.empty() && a != b; };
    return !differs(scheme_, uri.scheme()) && !differs(host_, uri.host()) && !differs(port_, uri.port());
}

int query_device_with_credentials(const std::string& device_uri,
                                  const std::shared_ptr<res::Credentials_manager_subject>& subject,
                                  const std::vector<auth::Credentials>& option_credentials,
                                  const res::Discoverer::Collector& collector)
{
    try
    {
        const credential_uri_matcher matcher(device_uri);
        std::vector<std::pair<std::string, std::string>> stored;
        {
            const auto manager = subject->read();
            stored =
                manager->credentials_matching([&matcher](const std::string& url) { return matcher(url); });
        }
        std::vector<std::optional<auth::Credentials>> attempts;
        for (auto& [username, password] : stored)
            attempts.emplace_back(auth::Credentials{std::move(username), std::move(password)});
        attempts.emplace_back(std::nullopt);
        for (const auto& credentials : option_credentials)
            attempts.emplace_back(credentials);
        for (const auto& credentials : attempts)
        {
            const auto result = try_device_profiles(device_uri, credentials, collector);
            if (result.success)
                return result.count;
        }
        log_line(
            log::Severity::Warning,
            format(
                "Unable to obtain profile information from ONVIF device '%s'. Did you provide credentials?",
                device_uri)
                .text);
    }
    catch (const std::exception& e)
    {
        log_line(
            log::Severity::Error,
            format("Error obtaining profile information from ONVIF device '%s': %s", device_uri, e.what())
                .text);
    }
    return 0;
}

Onvif_extension_discoverer::Onvif_extension_discoverer(std::vector<auth::Credentials> option_credentials)
    : option_credentials_(std::move(option_credentials))
{
}

std::string Onvif_extension_discoverer::name() const
{
    return cmp::onvif_extension_discoverer_id();
}

void Onvif_extension_discoverer::discover(const Collector& /*collector*/) {}

void Onvif_extension_discoverer::rediscover(const Device_message& devices, const Collector& collector)
{
    const auto message = devices->read();
    if (cmp::discovered_device_count(*message) == 0)
        return;
    const auto subject = credentials_manager_subject_instance();
    int total = 0;
    for (const auto& device : message->events(0).discovereddeviceevent().devices())
    {
        if (device.discovererid() != wsdd_discoverer_id)
            continue;
        cmp::Simple_property_container properties;
        cmp::visit_discovered_device_definitions(
            device, [&properties](const std::string& id, std::unique_ptr<cmp::Property> property)
            { properties.add_property(id, std::move(property)); });
        auto record = prop::onvif_device_uri_property_definition(std::string());
        record.read_text_value(properties);
        const std::string device_uri = record.value().value();
        total += query_device_with_credentials(device_uri, subject, option_credentials_, collector);
    }
    if (total > 0)
        log_line(log::Severity::Info, format("Found %s ONVIF profile(s).", std::to_string(total)).text);
}

std::vector<std::shared_ptr<res::Discoverer>> Onvif_extension_discoverer_factory::create_discoverers()
{
    return {std::make_shared<Onvif_extension_discoverer>(option_credentials())};
}

namespace
{
std::mutex& factory_mutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

void Onvif_extension_discoverer_factory::set_option_credentials(std::vector<auth::Credentials> credentials)
{
    const std::lock_guard<std::mutex> lock(factory_mutex());
    option_credentials_ = std::move(credentials);
}

std::vector<auth::Credentials> Onvif_extension_discoverer_factory::option_credentials() const
{
    const std::lock_guard<std::mutex> lock(factory_mutex());
    return option_credentials_;
}

} // namespace keldo::xtn::onvif
