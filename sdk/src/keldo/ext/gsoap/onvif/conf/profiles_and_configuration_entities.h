// The media profiles of an ONVIF server and the configurations they hold:
// one object shared by the media and the PTZ services.
#pragma once

#include "keldo/ext/gsoap/onvif/data/tt/media.h"
#include "keldo/ext/gsoap/onvif/data/tt/options.h"
#include "keldo/ext/gsoap/onvif/data/tt/profile.h"
#include "keldo/ext/gsoap/onvif/data/tt/ptz.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

class tt__AudioOutputConfiguration;
struct soap;

namespace keldo::ext::gsoap::onvif::conf
{

// tt:AudioOutputConfiguration.
struct Audio_output_configuration : data::tt::Configuration_entity
{
    Audio_output_configuration(data::tt::Configuration_entity entity, std::string output_token,
                               std::optional<std::string> send_primacy, std::int32_t output_level)
        : data::tt::Configuration_entity(std::move(entity)), output_token(std::move(output_token)),
          send_primacy(std::move(send_primacy)), output_level(output_level)
    {
    }
    tt__AudioOutputConfiguration* to_soap(struct soap* soap) const;

    std::string output_token;
    std::optional<std::string> send_primacy;
    std::int32_t output_level;
};

struct Profiles_and_configuration_entities
{
    template <typename T> using By_token = std::map<std::string, std::shared_ptr<T>>;

    By_token<data::tt::Profile> profiles;
    By_token<data::tt::Video_encoder_configuration> video_encoder_configurations;
    By_token<data::tt::Audio_source_configuration> audio_source_configurations;
    By_token<data::tt::Ptz_configuration> ptz_configurations;
    By_token<data::tt::Metadata_configuration> metadata_configurations;
    By_token<Audio_output_configuration> audio_output_configurations;
    // By the token of the encoder configuration they belong to.
    data::tt::Video_encoder_configuration_options_map video_encoder_configuration_options;
    // One for every PTZ configuration; empty when no camera has PTZ.
    std::shared_ptr<data::tt::Ptz_configuration_options> ptz_configuration_options;
};

} // namespace keldo::ext::gsoap::onvif::conf
