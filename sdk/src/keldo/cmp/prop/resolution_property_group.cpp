/*
 * Keeps an optional width and height in step with a component's properties, which show it either
 * as one text or as two unsigned numbers. add_definitions picks the form from whether choices are
 * set; the reading, RPC and copying methods instead look at which properties exist, and the single
 * text wins when both forms are there. Every text goes through resolution_text or
 * parse_resolution_text, so these two must stay each other's inverse. A group without a value
 * defines no properties and ignores RPC changes.
 */
#include "keldo/cmp/prop/resolution_property_group.h"

#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/cmp/prop/property_definition_record.h"
#include "keldo/cmp/prop/property_makers.h"
#include "keldo/exception.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

#include <boost/lexical_cast.hpp>

#include <stdexcept>
#include <vector>

namespace keldo::cmp::prop
{

namespace
{

const char* const resolution_description =
    "Number of pixels used for width and height.\n\nFormat: width x height.";
const char* const width_description = "The horizontal resolution in pixels.";
const char* const height_description = "The vertical resolution in pixels.";

std::int32_t stored_integer(const Property_id_to_value_map& values, const std::string& id,
                            const Message_text& display_name)
{
    // The whole text must be a number: "1920" is read, while "1920 " or "1920px" throws
    // boost::bad_lexical_cast.
    return boost::lexical_cast<std::int32_t>(first_stored_text(values, id, display_name.str()));
}

// Reverses the cast to std::uint32_t in add_definitions: a part of -1 goes out as 4294967295 and
// comes back as -1.
std::int32_t as_int32(std::uint32_t value)
{
    return static_cast<std::int32_t>(value);
}

} // namespace

std::string resolution_text(const Resolution_property_group::Value& value)
{
    return std::to_string(value.first) + "x" + std::to_string(value.second);
}

Resolution_property_group::Value parse_resolution_text(const std::string& text)
{
    std::vector<std::string> parts;
    std::string::size_type begin = 0;
    for (;;)
    {
        const auto x = text.find('x', begin);
        // For "1920x1080" the first pass finds the x at 4 and takes "1920", and the second starts
        // at 5, finds none and takes the rest, "1080". "1920x" yields an empty second part, which
        // passes the count check below and fails in the cast.
        parts.push_back(text.substr(begin, x == std::string::npos ? std::string::npos : x - begin));
        if (x == std::string::npos)
            break;
        begin = x + 1;
    }
    if (parts.size() < 2)
        throw std::out_of_range("A resolution text needs a width and a height: '" + text + "'.");
    return {boost::lexical_cast<std::int32_t>(parts[0]), boost::lexical_cast<std::int32_t>(parts[1])};
}

Resolution_property_group::Resolution_property_group(std::optional<Value> value,
                                                     std::optional<Choices> choices)
    : value_(std::move(value)), choices_(std::move(choices))
{
}

// Leaves choices_ unset, so such a group defines the width and height pair until
// set_allowed_resolutions gives it a list.
Resolution_property_group::Resolution_property_group(Keys keys, Display_names display_names,
                                                     std::optional<Value> value)
    : keys_(std::move(keys)), display_names_(std::move(display_names)), value_(std::move(value))
{
}

Resolution_property_group::Keys Resolution_property_group::suffixed_keys(const std::string& suffix)
{
    // Starts from the default key names, so an empty suffix returns exactly those.
    Keys keys;
    keys.resolution += suffix;
    keys.width += suffix;
    keys.height += suffix;
    return keys;
}

void Resolution_property_group::set_allowed_resolutions(Choices resolutions)
{
    if (resolutions.empty())
    {
        choices_.reset();
        value_.reset();
        return;
    }
    // Must come before the move, which may leave the map empty. The first entry is the smallest
    // width, then the smallest height: of 1280x720 and 640x360 it is 640x360.
    value_ = resolutions.begin()->first;
    choices_ = std::move(resolutions);
}

void Resolution_property_group::add_definitions(Property_owner& owner) const
{
    if (!value_)
        return;
    if (choices_)
    {
        Text_property_definition_record::Choices valid;
        for (const auto& [resolution, description] : *choices_)
        {
            // The choice (1920, 1080) becomes the valid value "1920x1080", also used as its
            // display text, with the map's text as description. The default below is written by
            // the same function, so it matches an entry exactly when value_ is one of the choices.
            const std::string text = resolution_text(resolution);
            valid.push_back({text, Message_text(text, false), description});
        }
        Text_property_definition_record record(keys_.resolution, display_names_.resolution,
                                               resolution_description, std::nullopt, resolution_text(*value_),
                                               std::move(valid));
        owner.add_property(keys_.resolution, record.create_property());
        return;
    }
    owner.add_property(keys_.width, make_unsigned_property(display_names_.width, width_description,
                                                           static_cast<std::uint32_t>(value_->first)));
    owner.add_property(keys_.height, make_unsigned_property(display_names_.height, height_description,
                                                            static_cast<std::uint32_t>(value_->second)));
}

// Tests the same combinations that read accepts; a width without a height does not count.
bool Resolution_property_group::has_properties(const Property_access& properties) const
{
    return properties.find_property(keys_.resolution) ||
           (properties.find_property(keys_.width) && properties.find_property(keys_.height));
}

void Resolution_property_group::read(const Property_access& properties)
{
    if (const auto resolution = properties.find_property(keys_.resolution))
    {
        // Assigned only once parsing has succeeded, so a text that throws leaves the previous
        // value in place.
        value_ = parse_resolution_text(value_as_string(*resolution));
        return;
    }
    const auto width = properties.find_property(keys_.width);
    const auto height = properties.find_property(keys_.height);
    if (width && height)
        value_ = Value(as_int32(value_as_unsigned(*width)), as_int32(value_as_unsigned(*height)));
    else
        value_.reset();
}

void Resolution_property_group::read_stored_value(const Property_id_to_value_map& values)
{
    if (values.count(keys_.resolution))
    {
        value_ = parse_resolution_text(
            first_stored_text(values, keys_.resolution, display_names_.resolution.str()));
        return;
    }
    // One part alone is no resolution: with only the width stored, the value is cleared and not
    // half filled.
    if (values.count(keys_.width) && values.count(keys_.height))
        value_ = Value(stored_integer(values, keys_.width, display_names_.width),
                       stored_integer(values, keys_.height, display_names_.height));
    else
        value_.reset();
}

// The result tells whether the id belongs to this group, not whether something changed: ignored
// and failed requests for its ids also return true. The value is updated only after the property
// has accepted the new content.
bool Resolution_property_group::set_from_rpc(Property_access& properties,
                                             const keldo::pb::controlmessages::v1::RPCRequest& request,
                                             const msg::Rpc_call& call)
{
    if (request.args_size() < 1)
        return false;
    const std::string& id = request.args(0);
    if (id != keys_.resolution && id != keys_.width && id != keys_.height)
        return false;
    const auto resolution = properties.find_property(keys_.resolution);
    const auto width = properties.find_property(keys_.width);
    const auto height = properties.find_property(keys_.height);
    // Past this point either the text property or both number properties exist, so the branches
    // below can dereference what they use.
    if (!value_ || !(resolution || (width && height)))
        return true;
    try
    {
        // An id of the form that the component does not show, such as the width while the text
        // property exists, matches neither branch and changes nothing.
        if (!resolution && id != keys_.resolution)
        {
            const bool is_width = id == keys_.width;
            std::uint32_t part = 0;
            if (!parse_rpc_unsigned_argument(call, 1, part))
                return true;
            auto& property = is_width ? *width : *height;
            property.set_value(Property_value(part));
            // Read back from the property, so value_ follows what it actually holds. With
            // 1920x1080, setting the width to 1280 gives 1280x1080.
            const std::int32_t taken = as_int32(value_as_unsigned(property));
            value_ = is_width ? Value(taken, value_->second) : Value(value_->first, taken);
        }
        else if (resolution && id == keys_.resolution)
        {
            std::string text;
            if (!parse_rpc_text_argument(call, 1, text))
                return true;
            resolution->set_value(Property_value(text));
            const std::string taken = value_as_string(*resolution);
            // A separate try, because the property has already taken the text here: a parse error
            // is reported together with that text, and value_ keeps its last resolution.
            try
            {
                value_ = parse_resolution_text(taken);
            }
            catch (const std::exception& e)
            {
                call.report_exception(format("Cannot parse property value '%s'", taken).str(), e);
            }
        }
    }
    catch (const Bad_property_value& e)
    {
        // set_value throws before value_ is assigned, so a refused value leaves the group as it
        // was.
        call.report_exception(e);
    }
    return true;
}

std::vector<std::string> set_resolution_as_size(Property_access& properties, const std::string& key,
                                                const std::string& text)
{
    static const std::string prefix = "resolution";
    if (key.compare(0, prefix.size(), prefix) != 0)
        return {};
    // "resolution1" gives the suffix "1" and so the keys "resolution_width1" and
    // "resolution_height1". A key such as "resolution_width" also passes the prefix test, but
    // leads to "resolution_width_width", which normally finds no property and ends in the empty
    // result.
    const std::string suffix = key.substr(prefix.size());
    const auto keys = Resolution_property_group::suffixed_keys(suffix);
    const auto width = properties.find_property(keys.width);
    const auto height = properties.find_property(keys.height);
    if (!width || !height)
        return {};
    const auto [w, h] = parse_resolution_text(text);
    // Tested before the casts, which would turn -1 into 4294967295, and before either property is
    // touched.
    if (w < 0 || h < 0)
        throw std::out_of_range("A resolution cannot be negative: '" + text + "'.");
    width->set_value(Property_value(static_cast<std::uint32_t>(w)));
    height->set_value(Property_value(static_cast<std::uint32_t>(h)));
    return {keys.width, keys.height};
}

void Resolution_property_group::copy_properties(Property_access& source, Property_owner_new& target) const
{
    if (auto resolution = source.find_property(keys_.resolution))
    {
        target.add_property(keys_.resolution, std::move(resolution));
        return;
    }
    auto width = source.find_property(keys_.width);
    auto height = source.find_property(keys_.height);
    // Both are checked before the first is added, so the target is not given a width without its
    // height.
    if (!width || !height)
        return;
    target.add_property(keys_.width, std::move(width));
    target.add_property(keys_.height, std::move(height));
}

} // namespace keldo::cmp::prop
