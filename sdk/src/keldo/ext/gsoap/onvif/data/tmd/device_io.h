// ONVIF device IO service value types (schema tmd): service capabilities and
// the options of relay outputs and digital inputs.
#pragma once

#include "keldo/ext/gsoap/onvif/data/enums.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class tmd__Capabilities;
class tmd__RelayOutputOptions;
class tmd__DigitalInputConfigurationOptions;
struct soap;

namespace keldo::ext::gsoap::onvif::data::tmd
{

struct Capabilities
{
    tmd__Capabilities* to_soap(struct soap* soap) const;

    std::int32_t video_sources = 0;
    std::int32_t video_outputs = 0;
    std::int32_t audio_sources = 0;
    std::int32_t audio_outputs = 0;
    std::int32_t relay_outputs = 0;
    std::int32_t serial_ports = 0;
    std::int32_t digital_inputs = 0;
    bool digital_input_options = false;
};

struct Relay_output_options
{
    Relay_output_options(std::vector<tt::Relay_mode> mode, std::optional<std::string> delay_times,
                         std::optional<bool> discrete, std::string token)
        : mode(std::move(mode)), delay_times(std::move(delay_times)), discrete(discrete),
          token(std::move(token))
    {
    }
    tmd__RelayOutputOptions* to_soap(struct soap* soap) const;

    std::vector<tt::Relay_mode> mode;
    std::optional<std::string> delay_times;
    std::optional<bool> discrete;
    std::string token;
};

struct Digital_input_configuration_options
{
    explicit Digital_input_configuration_options(std::vector<tt::Digital_idle_state> idle_state)
        : idle_state(std::move(idle_state))
    {
    }
    tmd__DigitalInputConfigurationOptions* to_soap(struct soap* soap) const;

    std::vector<tt::Digital_idle_state> idle_state;
};

} // namespace keldo::ext::gsoap::onvif::data::tmd
