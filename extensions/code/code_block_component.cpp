#include "code_block_component.h"

#include "code_block_exceptions.h"

#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/message_type_set.h"
#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/cmp/prop/shared_property_definitions.h"
#include "keldo/cmp/property.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/cmp/property_value.h"
#include "keldo/cmp/property_value_text.h"
#include "keldo/exception.h"
#include "keldo/log/logger.h"

#include <optional>

namespace keldo::xtn::code
{

namespace
{

constexpr const char* stream_index_id = "stream_index";
constexpr const char* branch_id = "branch";
constexpr const char* library_id = "code_block_shared_library";
constexpr const char* key_values_id = "code_block_key_value_pairs";

std::unique_ptr<cmp::Property> library_property(const std::string& path)
{
    return std::make_unique<cmp::Property>(
        "Shared Library", "Shared library containing the implementation of this Code Block component.",
        cmp::make_file_path(path), cmp::Property_value_range{}, cmp::Property_dependencies{},
        cmp::default_property_attributes(), cmp::Property_attributes{}, cmp::Property::single);
}

std::unique_ptr<cmp::Property> key_values_property(std::vector<cmp::Property_value> values)
{
    auto attributes = cmp::default_property_attributes();
    attributes["key_value_name_name"] = {"Name"};
    attributes["key_value_name_description"] = {
        "The name of the key-value pair. Not passed to the shared library."};
    attributes["key_value_key_name"] = {"Key"};
    attributes["key_value_key_description"] = {
        "The key of the key-value pair that is passed to the shared library."};
    attributes["key_value_value_name"] = {"Value"};
    attributes["key_value_value_description"] = {
        "The value of the key-value pair that is passed to the shared library."};
    return std::make_unique<cmp::Property>("Key-Value Pairs",
                                           "Any number of key-value pairs that are passed to the shared "
                                           "library\ncontaining the implementation of this "
                                           "Code Block component.",
                                           cmp::Property::collection, cmp::property_value_type::Key_value,
                                           cmp::Property_value_range{}, cmp::Property_dependencies{},
                                           attributes, std::move(values), cmp::Property_attributes{});
}

const cmp::Property_stored_values* stored(const cmp::Property_id_to_value_map* values, const char* id)
{
    if (!values)
        return nullptr;
    const auto found = values->find(id);
    return found == values->end() ? nullptr : &found->second;
}

} // namespace

const std::string& code_block_type_name()
{
    static const std::string name = "keldo::cmp::plg::code::Code_block";
    return name;
}

const cmp::Component_info& code_block_component_info()
{
    static const cmp::Component_info info = []
    {
        const auto pipe = [](const char* name, const char* description)
        {
            return cmp::Component_pipe(cmp::Message_type_set({cmp::message_type::base_type_safe()}), name,
                                       description);
        };
        return cmp::Component_info(
            code_block_type_name(),
            {{"data_input_0", pipe("Data 0", "First data input.")},
             {"data_input_1", pipe("Data 1", "Second data input.")},
             {"data_input_2", pipe("Data 2", "Third data input.")},
             {"clock_input", pipe("Clock", "Clock input.")}},
            {{"data_output_0", pipe("Data 0", "First data output.")},
             {"data_output_1", pipe("Data 1", "Second data output.")},
             {"data_output_2", pipe("Data 2", "Third data output.")},
             {"data_output_3", pipe("Data 3", "Fourth data output.")}},
            cmp::message_processing_policy::Exclusive, "Code Block",
            "The Code Block component allows you to create a custom component by implementing a single "
            "header "
            "file using the C or C++ programming languages.\n\nImplement the 'Keldo_code_block.h' header and "
            "compile and link it into a shared library. The header file contains documentation on how to do "
            "this. "
            "Then load this library into the Code Block component by specifying its filename using the "
            "'Shared "
            "Library' property.\n\nYou can use the program option 'code-block-shared-library-path' to "
            "specify "
            "search paths for shared libraries to enable discovery of Code Block components.",
            {cmp::Component_keyword("code", "Code")},
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">\n"
            "  <path d=\"M24 5h-24v9h24v-9zm-13-1h-9v-2.5c0-.829.672-1.5 1.5-1.5h6c.828 0 1.5.671 1.5 "
            "1.5v2.5zm11 0h-9v-2.5c0-.829.672-1.5 1.5-1.5h6c.828 0 1.5.671 1.5 1.5v2.5zm2 "
            "11h-24v9h24v-9z\"/>\n"
            "</svg>\n");
    }();
    return info;
}

void add_code_block_properties(cmp::Property_container& container, const std::string& library_path)
{
    container.add_property(stream_index_id,
                           cmp::prop::stream_index_property_definition("1").create_property());
    container.add_property(branch_id, cmp::prop::branch_property_definition(0).create_property());
    container.add_property(library_id, library_property(library_path));
    container.add_property(key_values_id, key_values_property({}));
}

Code_block_component::Code_block_component(const cmp::Property_id_to_value_map* values,
                                           std::shared_ptr<const Code_block_library_folders> folders)
    : Component(values), folders_(std::move(folders))
{
    if (!folders_)
        throw Invalid_pointer();
    const auto first = [&](const char* id, std::int32_t type) -> std::optional<cmp::Property_value>
    {
        const auto* s = stored(values, id);
        if (!s || s->values.empty())
            return std::nullopt;
        return cmp::property_value_from_string(s->values.front(), type);
    };
    struct Entry
    {
        const char* id;
        const char* tag;
        std::function<std::unique_ptr<cmp::Property>()> make;
    };
    const Entry entries[] = {
        {stream_index_id, "class keldo::cmp::prop::Stream_index",
         [&]
         {
             const auto value = first(stream_index_id, cmp::property_value_type::String);
             return cmp::prop::stream_index_property_definition(value ? std::get<std::string>(*value) : "1")
                 .create_property();
         }},
        {branch_id, "class keldo::cmp::prop::Branch",
         [&]
         {
             const auto value = first(branch_id, cmp::property_value_type::Unsigned_int);
             return cmp::prop::branch_property_definition(value ? std::get<std::uint32_t>(*value) : 0)
                 .create_property();
         }},
        {library_id, "class keldo::xtn::code::Code_block_shared_library_path",
         [&]
         {
             const auto value = first(library_id, cmp::property_value_type::File_path);
             return library_property(value ? std::get<cmp::File_path>(*value).path.string() : "");
         }},
        {key_values_id, "class keldo::xtn::code::Code_block_key_value_pairs",
         [&]
         {
             std::vector<cmp::Property_value> pairs;
             if (const auto* s = stored(values, key_values_id))
                 for (const auto& text : s->values)
                     pairs.push_back(
                         cmp::property_value_from_string(text, cmp::property_value_type::Key_value));
             return key_values_property(std::move(pairs));
         }},
    };
    for (const auto& entry : entries)
    {
        std::unique_ptr<cmp::Property> property;
        try
        {
            property = entry.make();
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error, format("Could not get property values for '%s': %s", entry.tag, e.what()));
            continue;
        }
        try
        {
            add_property(entry.id, std::move(property));
        }
        catch (const std::exception& e)
        {
            KELDO_LOG(Error, format("Could not create properties for '%s': %s", entry.tag, e.what()));
        }
    }
}

Code_block_component::~Code_block_component()
{
    instance_.reset();
}

bool Code_block_component::initialize(const cmp::Component_context& context)
{
    (void)context;
    const auto values = [this](const char* id) -> std::optional<std::vector<cmp::Property_value>>
    {
        const auto property = properties().find_property(id);
        if (!property)
            return std::nullopt;
        return property->get_values();
    };
    const auto key_values = values(key_values_id);
    const auto stream_index = values(stream_index_id);
    const auto library = values(library_id);
    values(branch_id);
    // A property that is missing leaves initialize with bad_optional_access.
    const auto& pairs = key_values.value();
    const auto& index = stream_index.value().at(0);
    const auto& path = library.value().at(0);

    Code_block_instance_data data;
    data.instance_id = instance_id();
    data.stream_indices = cmp::prop::split_comma_list(std::get<std::string>(index));
    for (const auto& pair : pairs)
    {
        const auto& kv = std::get<cmp::Key_value>(pair);
        data.key_values.emplace_back(kv.key, kv.value);
    }
    const std::string file = library_file(std::get<cmp::File_path>(path).path);
    auto fresh = std::make_unique<Code_block_library_instance>(
        code_block_component_info().display_name().str(), std::move(data), file);
    std::swap(instance_, fresh);
    fresh.reset();
    return true;
}

std::string Code_block_component::library_file(const std::filesystem::path& library) const
{
    const std::string prefix =
        format("%s '%s'", code_block_component_info().display_name().str(), instance_id()).str();
    const std::string option = "--" + code_block_library_path_option();
    if (folders_->empty())
    {
        const auto text = format("No Code Block library is loaded without the option '%s': name the "
                                 "folders that hold your Code Block libraries with it.",
                                 option);
        KELDO_LOG(Error, log::join_with_colon(prefix, text.str()));
        throw Code_block_shared_library_refused(text);
    }
    const auto file = folders_->locate(library);
    if (!file)
    {
        const auto text = format("Shared library '%s' is not inside a folder of the option '%s'; it is "
                                 "not loaded.",
                                 library.string(), option);
        KELDO_LOG(Error, log::join_with_colon(prefix, text.str()));
        throw Code_block_shared_library_refused(text);
    }
    return file->string();
}

bool Code_block_component::start()
{
    return instance_ && instance_->start();
}

bool Code_block_component::stop()
{
    return instance_ && instance_->stop();
}

bool Code_block_component::process_message_exclusive(const std::string& input_pipe_id,
                                                     const Input_message& message,
                                                     const cmp::Delivery_record& record)
{
    const auto* safe = dynamic_cast<const cmp::msg::Base_type_safe_message*>(message.get());
    if (!safe)
        throw Bad_down_cast();
    if (!instance_)
        return false;
    Code_block_output_collection output;
    bool processed = false;
    {
        const auto reader = safe->get_base_type_safe()->read();
        processed = instance_->process(input_pipe_id, *reader, record.source_id, output);
    }
    if (!processed)
        return false;
    for (auto& [pipe, container] : output)
    {
        auto safe_container = std::make_shared<cmp::msg::Base_type_safe>(std::move(container));
        send_derived(input_pipe_id, message,
                     std::make_shared<cmp::msg::Base_type_safe_message>(safe_container), pipe);
    }
    return true;
}

} // namespace keldo::xtn::code
