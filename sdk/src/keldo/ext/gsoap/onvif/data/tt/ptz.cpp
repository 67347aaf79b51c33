/*
 * Converts the PTZ value types to gSOAP's tt structures and, for the types that can be read from
 * an answer, back again. Each to_soap allocates its result in the given soap context and builds
 * nested parts through their own to_soap or the shared helpers, so a whole tree hangs on one
 * context. The constructors taking a soap object run the other way and pass mandatory child
 * elements through required before using them. The spaces, nodes and configuration options are
 * only written, never read.
 */
#include "keldo/ext/gsoap/onvif/data/tt/ptz.h"

#include "keldo/ext/gsoap/onvif/data/required_element_missing.h"
#include "keldo/ext/gsoap/onvif/data/soap_values.h"

namespace keldo::ext::gsoap::onvif::data::tt
{

Vector_1d::Vector_1d(const tt__Vector1D& soap) : x(soap.x), space(optional_from_soap(soap.space)) {}

// The result and what hangs on it are managed by the soap context: they stay valid until the
// context is cleaned up and must not be deleted by the caller. The same holds for the other
// to_soap methods here.
tt__Vector1D* Vector_1d::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__Vector1D(soap);
    r->x = x;
    r->space = optional_to_soap(soap, space);
    return r;
}

Vector_2d::Vector_2d(const tt__Vector2D& soap) : x(soap.x), y(soap.y), space(optional_from_soap(soap.space))
{
}

tt__Vector2D* Vector_2d::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__Vector2D(soap);
    r->x = x;
    r->y = y;
    r->space = optional_to_soap(soap, space);
    return r;
}

// Pan/tilt and zoom are converted independently of each other, so a speed that names only one of
// them needs no special case.
Ptz_speed::Ptz_speed(const tt__PTZSpeed& soap)
    : pan_tilt(shared_from_soap<Vector_2d>(soap.PanTilt)), zoom(shared_from_soap<Vector_1d>(soap.Zoom))
{
}

tt__PTZSpeed* Ptz_speed::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__PTZSpeed(soap);
    r->PanTilt = shared_to_soap(soap, pan_tilt);
    r->Zoom = shared_to_soap(soap, zoom);
    return r;
}

// XRange is a pointer in the gSOAP type, so it goes through required before the range conversion
// reads it. The texts name the containing type, the element and the element's type for the error.
Space_1d_description::Space_1d_description(const tt__Space1DDescription& soap)
    : uri(soap.URI), x_range(float_range_from_soap(
                         required(soap.XRange, "tt:Space1DDescription", "tt:XRange", "tt:FloatRange")))
{
}

tt__Space1DDescription* Space_1d_description::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__Space1DDescription(soap);
    r->URI = uri;
    r->XRange = float_range_to_soap(soap, x_range);
    return r;
}

// Members are initialised in the order of their declaration, so XRange is checked before YRange:
// if both are missing, the error is about XRange. Reordering the fields in the header would change
// that.
Space_2d_description::Space_2d_description(const tt__Space2DDescription& soap)
    : uri(soap.URI), x_range(float_range_from_soap(
                         required(soap.XRange, "tt:Space2DDescription", "tt:XRange", "tt:FloatRange"))),
      y_range(
          float_range_from_soap(required(soap.YRange, "tt:Space2DDescription", "tt:YRange", "tt:FloatRange")))
{
}

tt__Space2DDescription* Space_2d_description::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__Space2DDescription(soap);
    r->URI = uri;
    r->XRange = float_range_to_soap(soap, x_range);
    r->YRange = float_range_to_soap(soap, y_range);
    return r;
}

// The checked Range is handed to the constructor of Space_2d_description, which in turn requires
// both axes. A Range element that is present but lacks YRange therefore still fails, with an error
// naming tt:Space2DDescription instead of tt:PanTiltLimits.
Pan_tilt_limits::Pan_tilt_limits(const tt__PanTiltLimits& soap)
    : range(required(soap.Range, "tt:PanTiltLimits", "tt:Range", "tt:Space2DDescription"))
{
}

tt__PanTiltLimits* Pan_tilt_limits::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__PanTiltLimits(soap);
    r->Range = range.to_soap(soap);
    return r;
}

// Same chain as for pan/tilt, but over one axis: first tt:Range is required here, then tt:XRange
// in Space_1d_description.
Zoom_limits::Zoom_limits(const tt__ZoomLimits& soap)
    : range(required(soap.Range, "tt:ZoomLimits", "tt:Range", "tt:Space1DDescription"))
{
}

tt__ZoomLimits* Zoom_limits::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__ZoomLimits(soap);
    r->Range = range.to_soap(soap);
    return r;
}

// Each list is written into the matching vector of the new object. Every list pairs with one
// element name, and as several lists share an element type, a mix-up between two of them would
// still compile.
tt__PTZSpaces* Ptz_spaces::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__PTZSpaces(soap);
    list_to_soap(soap, absolute_pan_tilt_position_space, r->AbsolutePanTiltPositionSpace);
    list_to_soap(soap, absolute_zoom_position_space, r->AbsoluteZoomPositionSpace);
    list_to_soap(soap, relative_pan_tilt_translation_space, r->RelativePanTiltTranslationSpace);
    list_to_soap(soap, relative_zoom_translation_space, r->RelativeZoomTranslationSpace);
    list_to_soap(soap, continuous_pan_tilt_velocity_space, r->ContinuousPanTiltVelocitySpace);
    list_to_soap(soap, continuous_zoom_velocity_space, r->ContinuousZoomVelocitySpace);
    list_to_soap(soap, pan_tilt_speed_space, r->PanTiltSpeedSpace);
    list_to_soap(soap, zoom_speed_space, r->ZoomSpeedSpace);
    return r;
}

// In the initialiser list the names in parentheses mean the parameters, not the members of the
// same name. The moved ones are used up there, so code added to the body would have to read the
// members.
Ptz_node::Ptz_node(std::string token, std::optional<std::string> name, Ptz_spaces supported_ptz_spaces,
                   std::int32_t maximum_number_of_presets, bool home_supported,
                   std::vector<std::string> auxiliary_commands, std::optional<bool> fixed_home_position,
                   std::optional<bool> geo_move)
    : Device_entity(std::move(token)), name(std::move(name)),
      supported_ptz_spaces(std::move(supported_ptz_spaces)),
      maximum_number_of_presets(maximum_number_of_presets), home_supported(home_supported),
      auxiliary_commands(std::move(auxiliary_commands)), fixed_home_position(fixed_home_position),
      geo_move(geo_move)
{
}

tt__PTZNode* Ptz_node::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__PTZNode(soap);
    // The token is not a field of Ptz_node itself but comes from the Device_entity base.
    r->token = token;
    r->Name = optional_to_soap(soap, name);
    // The spaces element is created even when all eight lists are empty, because the member is
    // held by value and cannot be absent.
    r->SupportedPTZSpaces = supported_ptz_spaces.to_soap(soap);
    r->MaximumNumberOfPresets = maximum_number_of_presets;
    r->HomeSupported = home_supported;
    r->AuxiliaryCommands = auxiliary_commands;
    r->FixedHomePosition = optional_to_soap(soap, fixed_home_position);
    r->GeoMove = optional_to_soap(soap, geo_move);
    return r;
}

// Sets just the common entity part and the node token. The optional fields start out unset and the
// pointers empty; they are public, so the caller fills in what applies.
Ptz_configuration::Ptz_configuration(Configuration_entity entity, std::string node_token)
    : Configuration_entity(std::move(entity)), node_token(std::move(node_token))
{
}

// The base takes the common fields from the same soap object, and the rest follows in declaration
// order. Limits that are present are checked down to their axes, so pan/tilt limits without a
// tt:Range make the whole construction fail.
Ptz_configuration::Ptz_configuration(const tt__PTZConfiguration& soap)
    : Configuration_entity(soap), node_token(soap.NodeToken),
      default_absolute_pant_tilt_position_space(
          optional_from_soap(soap.DefaultAbsolutePantTiltPositionSpace)),
      default_absolute_zoom_position_space(optional_from_soap(soap.DefaultAbsoluteZoomPositionSpace)),
      default_relative_pan_tilt_translation_space(
          optional_from_soap(soap.DefaultRelativePanTiltTranslationSpace)),
      default_relative_zoom_translation_space(optional_from_soap(soap.DefaultRelativeZoomTranslationSpace)),
      default_continuous_pan_tilt_velocity_space(
          optional_from_soap(soap.DefaultContinuousPanTiltVelocitySpace)),
      default_continuous_zoom_velocity_space(optional_from_soap(soap.DefaultContinuousZoomVelocitySpace)),
      default_ptz_speed(shared_from_soap<Ptz_speed>(soap.DefaultPTZSpeed)),
      default_ptz_timeout(optional_duration_from_soap(soap.DefaultPTZTimeout)),
      pan_tilt_limits(shared_from_soap<Pan_tilt_limits>(soap.PanTiltLimits)),
      zoom_limits(shared_from_soap<Zoom_limits>(soap.ZoomLimits)),
      move_ramp(optional_from_soap(soap.MoveRamp)), preset_ramp(optional_from_soap(soap.PresetRamp)),
      preset_tour_ramp(optional_from_soap(soap.PresetTourRamp))
{
}

tt__PTZConfiguration* Ptz_configuration::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__PTZConfiguration(soap);
    // Writes the fields of the Configuration_entity base; the lines below add only what is
    // specific to PTZ. Without this call the common part would be missing from the result.
    fill_soap(*r);
    r->NodeToken = node_token;
    r->DefaultAbsolutePantTiltPositionSpace =
        optional_to_soap(soap, default_absolute_pant_tilt_position_space);
    r->DefaultAbsoluteZoomPositionSpace = optional_to_soap(soap, default_absolute_zoom_position_space);
    r->DefaultRelativePanTiltTranslationSpace =
        optional_to_soap(soap, default_relative_pan_tilt_translation_space);
    r->DefaultRelativeZoomTranslationSpace = optional_to_soap(soap, default_relative_zoom_translation_space);
    r->DefaultContinuousPanTiltVelocitySpace =
        optional_to_soap(soap, default_continuous_pan_tilt_velocity_space);
    r->DefaultContinuousZoomVelocitySpace = optional_to_soap(soap, default_continuous_zoom_velocity_space);
    r->DefaultPTZSpeed = shared_to_soap(soap, default_ptz_speed);
    // Durations have their own helper pair, used here and in the constructor, and both sides must
    // keep using it so that a value read is written back in the same unit.
    r->DefaultPTZTimeout = optional_duration_to_soap(soap, default_ptz_timeout);
    r->PanTiltLimits = shared_to_soap(soap, pan_tilt_limits);
    r->ZoomLimits = shared_to_soap(soap, zoom_limits);
    r->MoveRamp = optional_to_soap(soap, move_ramp);
    r->PresetRamp = optional_to_soap(soap, preset_ramp);
    r->PresetTourRamp = optional_to_soap(soap, preset_tour_ramp);
    return r;
}

// Both children are held by value, so Spaces and PTZTimeout are filled on every call.
tt__PTZConfigurationOptions* Ptz_configuration_options::to_soap(struct soap* soap) const
{
    auto* r = soap_new_tt__PTZConfigurationOptions(soap);
    r->Spaces = spaces.to_soap(soap);
    r->PTZTimeout = duration_range_to_soap(soap, ptz_timeout);
    return r;
}

Configuration_check check_ptz_configuration(const Ptz_configuration&)
{
    // The braces fill the members in declaration order, accepted first and adjusted second. The
    // parameter is const and unnamed because nothing in it is read or changed.
    return {true, false};
}

} // namespace keldo::ext::gsoap::onvif::data::tt
