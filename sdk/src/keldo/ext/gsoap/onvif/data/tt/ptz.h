// ONVIF PTZ value types (schema tt): vectors, speeds, spaces, limits, nodes
// and configurations.
#pragma once

#include "keldo/ext/gsoap/onvif/data/tt/entity.h"
#include "keldo/interval.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// These gSOAP classes live in the global namespace, so they are declared before the namespace
// below opens; inside it the same lines would declare different types. Declarations are enough
// here because the header uses them only through references and pointers.
class tt__Vector1D;
class tt__Vector2D;
class tt__PTZSpeed;
class tt__Space1DDescription;
class tt__Space2DDescription;
class tt__PanTiltLimits;
class tt__ZoomLimits;
class tt__PTZSpaces;
class tt__PTZNode;
class tt__PTZConfiguration;
class tt__PTZConfigurationOptions;

namespace keldo::ext::gsoap::onvif::data::tt
{

// A position or speed on one axis, with the optional name of the space its value is measured in.
struct Vector_1d
{
    // Explicit because the second argument has a default: without it a bare float would convert
    // silently to a vector.
    explicit Vector_1d(float x, std::optional<std::string> space = std::nullopt)
        : x(x), space(std::move(space))
    {
    }
    explicit Vector_1d(const tt__Vector1D& soap);
    tt__Vector1D* to_soap(struct soap* soap) const;

    float x;
    std::optional<std::string> space;
};

// The two-axis counterpart for pan and tilt; one space applies to both x and y.
struct Vector_2d
{
    Vector_2d(float x, float y, std::optional<std::string> space = std::nullopt)
        : x(x), y(y), space(std::move(space))
    {
    }
    explicit Vector_2d(const tt__Vector2D& soap);
    tt__Vector2D* to_soap(struct soap* soap) const;

    float x;
    float y;
    std::optional<std::string> space;
};

// Either pointer may be empty, which means that the speed says nothing about that movement; test
// it before reading.
struct Ptz_speed
{
    Ptz_speed(std::shared_ptr<Vector_2d> pan_tilt, std::shared_ptr<Vector_1d> zoom)
        : pan_tilt(std::move(pan_tilt)), zoom(std::move(zoom))
    {
    }
    explicit Ptz_speed(const tt__PTZSpeed& soap);
    tt__PTZSpeed* to_soap(struct soap* soap) const;

    std::shared_ptr<Vector_2d> pan_tilt;
    std::shared_ptr<Vector_1d> zoom;
};

// One coordinate space: the URI that identifies it and the range of values allowed on its single
// axis.
struct Space_1d_description
{
    Space_1d_description(std::string uri, keldo::Interval<float> x_range)
        : uri(std::move(uri)), x_range(x_range)
    {
    }
    // Requires tt:XRange; an inverted range is swapped (Warning).
    explicit Space_1d_description(const tt__Space1DDescription& soap);
    tt__Space1DDescription* to_soap(struct soap* soap) const;

    std::string uri;
    keldo::Interval<float> x_range;
};

// As Space_1d_description, with a separate range for each axis. The order of the two ranges here
// is also the order in which they are checked on conversion.
struct Space_2d_description
{
    Space_2d_description(std::string uri, keldo::Interval<float> x_range, keldo::Interval<float> y_range)
        : uri(std::move(uri)), x_range(x_range), y_range(y_range)
    {
    }
    // Requires tt:XRange and tt:YRange.
    explicit Space_2d_description(const tt__Space2DDescription& soap);
    tt__Space2DDescription* to_soap(struct soap* soap) const;

    std::string uri;
    keldo::Interval<float> x_range;
    keldo::Interval<float> y_range;
};

// Holds its range by value, so limits that exist have a range. That a device has no limits is
// expressed one level up, by an empty pan_tilt_limits in Ptz_configuration.
struct Pan_tilt_limits
{
    explicit Pan_tilt_limits(Space_2d_description range) : range(std::move(range)) {}
    // Requires tt:Range.
    explicit Pan_tilt_limits(const tt__PanTiltLimits& soap);
    tt__PanTiltLimits* to_soap(struct soap* soap) const;

    Space_2d_description range;
};

struct Zoom_limits
{
    explicit Zoom_limits(Space_1d_description range) : range(std::move(range)) {}
    // Requires tt:Range.
    explicit Zoom_limits(const tt__ZoomLimits& soap);
    tt__ZoomLimits* to_soap(struct soap* soap) const;

    Space_1d_description range;
};

// An aggregate without constructors: default construction leaves every list empty. Positional
// braces follow the field order, and several neighbours share types only by turns, so keep the
// order stable when adding fields.
struct Ptz_spaces
{
    tt__PTZSpaces* to_soap(struct soap* soap) const;

    std::vector<Space_2d_description> absolute_pan_tilt_position_space;
    std::vector<Space_1d_description> absolute_zoom_position_space;
    std::vector<Space_2d_description> relative_pan_tilt_translation_space;
    std::vector<Space_1d_description> relative_zoom_translation_space;
    std::vector<Space_2d_description> continuous_pan_tilt_velocity_space;
    std::vector<Space_1d_description> continuous_zoom_velocity_space;
    // One-dimensional, unlike the other pan/tilt lists: a speed along the path is a single number,
    // not one per axis.
    std::vector<Space_1d_description> pan_tilt_speed_space;
    std::vector<Space_1d_description> zoom_speed_space;
};

// Describes a PTZ unit and what it can do. Configurations refer to such a node by its token, see
// node_token below.
struct Ptz_node : Device_entity
{
    Ptz_node(std::string token, std::optional<std::string> name, Ptz_spaces supported_ptz_spaces,
             std::int32_t maximum_number_of_presets, bool home_supported,
             std::vector<std::string> auxiliary_commands, std::optional<bool> fixed_home_position,
             std::optional<bool> geo_move);
    tt__PTZNode* to_soap(struct soap* soap) const;

    // In the optional fields an unset value differs from a set one: fixed_home_position can be
    // unset, false or true, whereas home_supported is always stated.
    std::optional<std::string> name;
    Ptz_spaces supported_ptz_spaces;
    std::int32_t maximum_number_of_presets;
    bool home_supported;
    std::vector<std::string> auxiliary_commands;
    std::optional<bool> fixed_home_position;
    std::optional<bool> geo_move;
};

// The settings for one PTZ node on top of the common Configuration_entity part, through which
// Profile counts its uses.
struct Ptz_configuration : Configuration_entity
{
    // Takes the common part ready-made and by value, then moves it into the base.
    Ptz_configuration(Configuration_entity entity, std::string node_token);
    // Requires the ranges of the limits that are present.
    explicit Ptz_configuration(const tt__PTZConfiguration& soap);
    tt__PTZConfiguration* to_soap(struct soap* soap) const;

    std::string node_token;
    // The spelling follows the gSOAP field DefaultAbsolutePantTiltPositionSpace, so keep the two
    // recognisable as a pair.
    std::optional<std::string> default_absolute_pant_tilt_position_space;
    std::optional<std::string> default_absolute_zoom_position_space;
    std::optional<std::string> default_relative_pan_tilt_translation_space;
    std::optional<std::string> default_relative_zoom_translation_space;
    std::optional<std::string> default_continuous_pan_tilt_velocity_space;
    std::optional<std::string> default_continuous_zoom_velocity_space;
    // An empty pointer means that no default speed is given; the limits below use the same
    // convention.
    std::shared_ptr<Ptz_speed> default_ptz_speed;
    std::optional<std::int64_t> default_ptz_timeout;
    std::shared_ptr<Pan_tilt_limits> pan_tilt_limits;
    std::shared_ptr<Zoom_limits> zoom_limits;
    std::optional<std::int32_t> move_ramp;
    std::optional<std::int32_t> preset_ramp;
    std::optional<std::int32_t> preset_tour_ramp;
};

// What a client may choose from when configuring PTZ: the spaces and the range for the timeout.
struct Ptz_configuration_options
{
    Ptz_configuration_options(Ptz_spaces spaces, keldo::Interval<std::int64_t> ptz_timeout)
        : spaces(std::move(spaces)), ptz_timeout(ptz_timeout)
    {
    }
    tt__PTZConfigurationOptions* to_soap(struct soap* soap) const;

    Ptz_spaces spaces;
    // Uses the same integer type as default_ptz_timeout in Ptz_configuration.
    keldo::Interval<std::int64_t> ptz_timeout;
};

// Accepts any PTZ configuration unchanged: {accepted, adjusted} = {true, false}.
struct Configuration_check
{
    // Whether the configuration may be used; also read from the video encoder check in options.h,
    // which shares this result type.
    bool accepted;
    // Whether the check changed values in the configuration, as clamping does in the video encoder
    // check.
    bool adjusted;
};
// Takes the configuration by const reference, whereas the video encoder check needs a mutable one
// to clamp values in place.
Configuration_check check_ptz_configuration(const Ptz_configuration& configuration);

} // namespace keldo::ext::gsoap::onvif::data::tt
