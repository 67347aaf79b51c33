#include "keldo/cmp/builtin/ptz_button_mapper.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/component_keyword.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/pb/container/v1/commands/PTZ.pb.h"

#include <variant>

namespace keldo::cmp::builtin
{

namespace
{

namespace pbc = keldo::pb::container::v1;

const std::string input_key = "input";
const std::string output_key = "output";

// clang-format off
const char* const ptz_button_mapper_icon =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="33.1427" height="33.1428" viewBox="0 0 33.1427 33.1428">)svg"
    R"svg(<title>ptz_button_mapper</title><defs>)svg"
    R"svg(<radialGradient id="ptz_mapper_face" cx="40%" cy="35%" r="70%"><stop offset="0" stop-color="#6fd3f2"/><stop offset="1" stop-color="#0f7fa3"/></radialGradient>)svg"
    R"svg(<linearGradient id="ptz_mapper_rim" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="#d9dbdd"/><stop offset="1" stop-color="#414042"/></linearGradient>)svg"
    R"svg(<linearGradient id="ptz_mapper_mark" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#ffffff"/><stop offset="1" stop-color="#bfe9f7"/></linearGradient>)svg"
    R"svg(</defs>)svg"
    R"svg(<circle cx="16.5714" cy="16.5714" r="16.2" fill="url(#ptz_mapper_rim)"/>)svg"
    R"svg(<circle cx="16.5714" cy="16.5714" r="12.4" fill="url(#ptz_mapper_face)"/>)svg"
    R"svg(<path fill="url(#ptz_mapper_mark)" d="M16.5714 1.2L19.2 4.1H13.9Z M16.5714 31.9L13.9 29H19.2Z M1.2 16.5714L4.1 13.9V19.2Z M31.9 16.5714L29 19.2V13.9Z"/>)svg"
    R"svg(<circle cx="16.5714" cy="16.5714" r="4.2" fill="url(#ptz_mapper_mark)"/></svg>)svg";
// clang-format on

} // namespace

const std::string Ptz_button_mapper::key_values_key = "key_values";

Ptz_button_mapper::Ptz_button_mapper(const Property_id_to_value_map* values) : Other_component(values)
{
    refuse_stored_values(values, component_info());
    add_property(key_values_key,
                 std::make_unique<Property>(
                     "Button Maps", "The maps for changing the keys of input button command.",
                     Property::collection, property_value_type::Key_value, Property_value_range(),
                     Property_dependencies(), default_property_attributes(),
                     std::vector<Property_value>{make_key_value("Default Button Map", "", "")},
                     Property_attributes()));
}

Ptz_button_mapper::~Ptz_button_mapper() = default;

const Component_info& Ptz_button_mapper::component_info()
{
    static const Component_info info(
        "keldo::cmp::msg::Ptz_button_mapper",
        make_pipes({{input_key, {"base_type_safe"}, "Input", "Message with a PTZ command."}}),
        make_pipes({{output_key, {"base_type_safe"}, "Output", "Message with the changed PTZ command."}}),
        message_processing_policy::Concurrent, "PTZ Button Mapper",
        "The PTZ Button Mapper reads PTZ commands from incoming messages and changes the keys of the "
        "contained "
        "buttons according to the defined 'Button Maps'.\n\n"
        "This allows the user to rebind buttons to the requirements of that system.",
        {Component_keyword::ptz()}, ptz_button_mapper_icon);
    return info;
}

bool Ptz_button_mapper::initialize(const Component_context&)
{
    button_maps_.clear();
    for (const Property_value& value : properties().get_property(key_values_key)->get_values())
        button_maps_.push_back(std::get<Key_value>(value));
    // A key that occurs twice maps to the value of its last entry.
    key_map_.clear();
    for (const Key_value& entry : button_maps_)
        key_map_[entry.key] = entry.value;
    return true;
}

bool Ptz_button_mapper::start()
{
    first_mapping_.clear();
    return true;
}

bool Ptz_button_mapper::process_message(const std::string& input_pipe_id, const Input_message& message,
                                        const Delivery_record&)
{
    return map_buttons(input_pipe_id, message);
}

bool Ptz_button_mapper::map_buttons(const std::string& input_pipe_id, const Input_message& message)
{
    auto copy = copy_container(message);
    bool mapped = false;
    for (pbc::commands::Command& command : *copy->mutable_commands())
    {
        if (command.mytype() != pbc::commands::Command::PTZ ||
            !command.HasExtension(pbc::commands::PTZ::ptzCommand))
            continue;
        // Each key is looked up once, so that maps do not chain.
        for (std::string& key :
             *command.MutableExtension(pbc::commands::PTZ::ptzCommand)->mutable_buttonidpressed())
        {
            const auto found = key_map_.find(key);
            if (found == key_map_.end())
                continue;
            key = found->second;
            mapped = true;
        }
    }
    if (mapped && first_mapping_.take())
        log_first_time("PTZ Button Mapper '%s' has mapped for the first time.", instance_id());
    return send_derived(input_pipe_id, message,
                        make_base_type_safe_message(std::make_shared<msg::Base_type_safe>(std::move(copy))),
                        output_key);
}

} // namespace keldo::cmp::builtin
