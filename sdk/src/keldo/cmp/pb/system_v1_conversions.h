// The border between the two generations of systems: System V1 services
// describe their inputs as grabbers (GrabberPlugin, GrabberDefinition), the
// editors work with component descriptions and component definitions. These
// conversions let a grabber appear as a component and a component be written
// back as a grabber.
#pragma once

#include "keldo/pb/controlmessages/v1/GrabberPlugin.pb.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"
#include "keldo/pb/controlmessages/v1/PipelineComponentPlugin.pb.h"

#include <map>
#include <string>

namespace keldo::cmp::pb
{

// "GrabberReader": the component type that reads a grabber by name.
const std::string& grabber_reader_type();
// "GrabberName": the property of a component that names its grabber.
const std::string& grabber_name_key();
// "StreamIndex".
const std::string& stream_index_key();

// Copies Name, ValueType, Required and ValidValues, and Description,
// IsCollectionProperty and DefaultValue where present.
void definition_from_grabber_property(
    const ::keldo::pb::controlmessages::v1::GrabberPropertyDefinition& grabber,
    ::keldo::pb::controlmessages::v1::PipelineComponentPropertyDefinition& definition);

// Makes a description from a System V1 service acceptable to the property
// model: valid values get names (the value) and empty descriptions, empty
// defaults that could not be valid are removed, boolean defaults "False" and
// "True" become "0" and "1", each Id becomes the Name; the Image becomes its
// SVG icon, and a missing Description "This is a Keldo System V1 Component.".
void normalise_system_v1_component(::keldo::pb::controlmessages::v1::PipelineComponentPlugin& component);

// The first text value of the property; without one throws
// keldo::msg::controlmessages::v1::Invalid_pipeline.
std::string first_property_text(const ::keldo::pb::controlmessages::v1::Property& property);

// The grabber that a component of the editor stands for: its type, the name
// from "GrabberName" (not copied; without a text value throws
// keldo::msg::controlmessages::v1::Invalid_pipeline, the grabber then partly filled), every other
// property, the texts of "StreamIndex" also as stream indices, and the layout.
void grabber_definition_from_component(
    const std::string& grabber_type,
    const ::keldo::pb::controlmessages::v1::PipelineComponentDefinition& component,
    ::keldo::pb::controlmessages::v1::GrabberDefinition& grabber);

// The description of a grabber plugin as a component: "GrabberName" (its
// default the plugin's Name) first, then the plugin's properties, then
// normalised as above with the description "This is a Keldo System V1 Grabber.".
void make_grabber_component_description(const ::keldo::pb::controlmessages::v1::GrabberPlugin& grabber,
                                        ::keldo::pb::controlmessages::v1::PipelineComponentPlugin& component);

// A 200 x 200 SVG document showing the PNG bytes as a base64 data link;
// empty for no bytes.
std::string grabber_image_to_svg(const std::string& image);

// The component type that the graph shows: a "GrabberReader" becomes the
// type of the grabber that its "GrabberName" names. A reader without that
// property throws keldo::msg::controlmessages::v1::Invalid_pipeline; a name that is no grabber of the
// pipeline throws std::out_of_range ("invalid map<K, T> key").
std::string component_type_for_graph(
    const ::keldo::pb::controlmessages::v1::PipelineComponentDefinition& component,
    const std::map<std::string, ::keldo::pb::controlmessages::v1::GrabberDefinition>& grabbers);

} // namespace keldo::cmp::pb
