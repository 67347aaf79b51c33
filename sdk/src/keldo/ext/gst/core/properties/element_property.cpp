#include "keldo/ext/gst/core/properties/element_property.h"

#include "keldo/cmp/property.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/ext/gst/core/properties/property_transform.h"
#include "keldo/log/logger.h"

#include <cstdio>
#include <memory>

namespace keldo::ext::gst::core::properties
{

const std::string unset_text = "-- auto --";

namespace
{

std::string printf_double(double value)
{
    char text[512];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

std::string caps_text(const GstCaps* caps)
{
    if (!caps)
        return std::string();
    gchar* text = gst_caps_to_string(caps);
    std::string result = text ? text : "";
    g_free(text);
    return result;
}

} // namespace

std::int32_t classify(const GValue* value, const GParamSpec* param_spec)
{
    const GType type = value ? G_VALUE_TYPE(value) : G_TYPE_INVALID;
    if (type == G_TYPE_BOOLEAN)
        return value_kind::boolean;
    if (type == G_TYPE_INT)
        return value_kind::int32;
    if (type == G_TYPE_UINT)
        return value_kind::uint32;
    if (type == G_TYPE_INT64)
        return value_kind::int64;
    if (type == G_TYPE_UINT64)
        return value_kind::uint64;
    if (type == G_TYPE_FLOAT)
        return value_kind::float32;
    if (type == G_TYPE_DOUBLE)
        return value_kind::float64;
    if (type == G_TYPE_STRING)
        return value_kind::string;
    if (type == GST_TYPE_INT_RANGE)
        return value_kind::int_range;
    if (type == GST_TYPE_FRACTION_RANGE)
        return value_kind::fraction_range;
    if (type == GST_TYPE_LIST)
        return value_kind::value_list;
    if (type == GST_TYPE_CAPS)
        return value_kind::caps;
    if (param_spec)
    {
        GParamSpec* spec = const_cast<GParamSpec*>(param_spec);
        if (G_IS_PARAM_SPEC_ENUM(spec))
            return value_kind::enumeration;
        if (G_IS_PARAM_SPEC_INT(spec))
            return value_kind::int_range;
        if (G_IS_PARAM_SPEC_FLOAT(spec))
            return value_kind::float_other;
    }
    return value_kind::other;
}

Property_record::Property_record(GParamSpec* param_spec)
    : param_spec_(param_spec), name_(g_param_spec_get_name(param_spec)),
      description_(g_param_spec_get_blurb(param_spec) ? g_param_spec_get_blurb(param_spec) : "")
{
    g_param_spec_ref(param_spec_);
    g_value_init(&value_, G_PARAM_SPEC_VALUE_TYPE(param_spec_));
}

Property_record::Property_record(const Property_record& other)
    : param_spec_(other.param_spec_), name_(other.name_), description_(other.description_)
{
    g_param_spec_ref(param_spec_);
    g_value_init(&value_, G_VALUE_TYPE(&other.value_));
    g_value_copy(&other.value_, &value_);
}

Property_record::~Property_record()
{
    g_value_unset(&value_);
    g_param_spec_unref(param_spec_);
}

bool Property_record::readable() const
{
    return (param_spec_->flags & G_PARAM_READABLE) != 0;
}

bool Property_record::writable() const
{
    return (param_spec_->flags & G_PARAM_WRITABLE) != 0;
}

bool Property_record::declared_by_base_class() const
{
    const GType owner = param_spec_->owner_type;
    return owner == G_TYPE_OBJECT || owner == GST_TYPE_OBJECT || owner == GST_TYPE_PAD;
}

void Property_record::read_from(GObject* object)
{
    if (!object || declared_by_base_class() || !readable())
        return;
    g_object_get_property(object, name_.c_str(), &value_);
}

Typed_view::Typed_view(std::string name, std::string description, const GValue* value,
                       const GParamSpec* param_spec, std::string current_text)
    : name_(std::move(name)), description_(std::move(description)), value_(value), param_spec_(param_spec),
      current_text_(std::move(current_text)), kind_(classify(value, param_spec))
{
}

Typed_view Typed_view::of_record(const Property_record& record, std::string current_text)
{
    return Typed_view(record.name(), record.description(), record.value(), record.param_spec(),
                      std::move(current_text));
}

Typed_view Typed_view::of_field(const std::string& field_name, const GValue* value, std::string current_text)
{
    return Typed_view(field_name, field_name, value, nullptr, std::move(current_text));
}

Typed_view Typed_view::of_type(GType type, const GValue* value, std::string current_text)
{
    const char* type_name = g_type_name(type);
    const std::string name = type_name ? type_name : "";
    return Typed_view(name, name, value, nullptr, std::move(current_text));
}

std::optional<std::string> text_form(const Typed_view& view)
{
    std::optional<std::string> text;
    const GValue* value = view.value();
    switch (view.kind())
    {
    case value_kind::boolean:
        text = g_value_get_boolean(value) ? "True" : "False";
        break;
    case value_kind::int32:
        text = std::to_string(g_value_get_int(value));
        break;
    case value_kind::uint32:
        text = std::to_string(g_value_get_uint(value));
        break;
    case value_kind::int64:
        text = std::to_string(g_value_get_int64(value));
        break;
    case value_kind::uint64:
        text = std::to_string(g_value_get_uint64(value));
        break;
    case value_kind::float32:
        text = printf_double(g_value_get_float(value));
        break;
    case value_kind::float64:
        text = printf_double(g_value_get_double(value));
        break;
    case value_kind::string:
        text = read_string(view).text;
        break;
    case value_kind::caps:
        text = caps_text(gst_value_get_caps(value));
        break;
    case value_kind::enumeration:
    {
        const Enumeration_reading reading = read_enumeration(view);
        text = std::string();
        for (const Enumeration_entry& entry : reading.entries)
            if (reading.current && entry.value == *reading.current)
            {
                text = entry.nick;
                break;
            }
        break;
    }
    default:
        return std::nullopt;
    }
    if (!view.current_text().empty())
        text = view.current_text();
    return text;
}

std::map<std::string, std::string> allowed_texts(const Typed_view& view)
{
    std::map<std::string, std::string> texts;
    if (view.kind() == value_kind::boolean)
    {
        for (const char* text : {unset_text.c_str(), "True", "False"})
            texts.emplace(text, text);
    }
    else if (view.kind() == value_kind::enumeration)
    {
        for (const Enumeration_entry& entry : read_enumeration(view).entries)
            texts.emplace(entry.nick, entry.name);
    }
    else
    {
        return texts;
    }
    if (!view.current_text().empty())
        texts.emplace(view.current_text(), view.current_text());
    return texts;
}

bool add_text_property(keldo::cmp::Simple_property_container& container, const Typed_view& view)
{
    const std::optional<std::string> text = text_form(view);
    if (!text)
        return false;
    const bool listed = view.kind() == value_kind::boolean || view.kind() == value_kind::enumeration;
    try
    {
        const Message_text name(view.name(), false);
        const Message_text description(view.description(), false);
        if (!listed)
        {
            container.add_property(
                view.name(),
                std::make_unique<keldo::cmp::Property>(
                    name, description, keldo::cmp::Property_value(*text), keldo::cmp::Property_value_range(),
                    keldo::cmp::Property_dependencies(), keldo::cmp::default_property_attributes(),
                    keldo::cmp::Property_attributes(), keldo::cmp::Property::single));
            return true;
        }
        container.add_property(view.name(),
                               std::make_unique<keldo::cmp::Property>(
                                   name, description, keldo::cmp::Property_value(*text),
                                   make_value_list(allowed_texts(view)), keldo::cmp::Property_dependencies(),
                                   keldo::cmp::default_property_attributes(),
                                   keldo::cmp::Property_attributes(), keldo::cmp::Property::single));
        return true;
    }
    catch (const std::exception& e)
    {
        KELDO_LOG(Debug,
                  view.kind() == value_kind::boolean ? std::string("add failed") : std::string(e.what()));
        return false;
    }
}

} // namespace keldo::ext::gst::core::properties
