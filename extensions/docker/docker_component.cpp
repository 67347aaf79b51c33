/*
 * Runs one Docker container as a component, through HTTP requests to a Docker Engine. The
 * constructor fills the property records from stored values and then creates the properties from
 * them; initialize reads the properties back, connects, removes a container that already has the
 * name and creates a new one. start and stop then address it by the id that initialize kept, so
 * they depend on an initialize that succeeded. The container is not removed on stop; the next
 * initialize under the same name does that.
 */
#include "docker_component.h"

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/property.h"
#include "keldo/cmp/property_attributes.h"
#include "keldo/cmp/property_value_text.h"
#include "keldo/log/client_text.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/msg/system_v2/network_interfaces.h"

#include <cctype>

namespace keldo::xtn::docker
{

namespace
{

cmp::Property_attributes column_attributes(const char* name_description, const char* key_name,
                                           const char* value_name)
{
    // The key and value texts serve as both name and description of their column, while the name
    // column keeps a fixed heading and takes only its description from the caller.
    return {{"key_value_name_name", {"Name"}},      {"key_value_name_description", {name_description}},
            {"key_value_key_name", {key_name}},     {"key_value_key_description", {key_name}},
            {"key_value_value_name", {value_name}}, {"key_value_value_description", {value_name}}};
}

bool is_letter_or_digit(char c)
{
    // isalnum needs the value of an unsigned char; a plain char may be negative for bytes of
    // non-ASCII text, which is undefined behaviour there.
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

void report_error(const Message_text& text)
{
    KELDO_LOG(Error, text);
}

} // namespace

// Starts with an empty list rather than no value: an empty list still makes a property, while no
// value makes none.
Key_value_list_record::Key_value_list_record(std::string id, Message_text display_name,
                                             Message_text description, cmp::Property_attributes columns)
    : id_(std::move(id)), display_name_(std::move(display_name)), description_(std::move(description)),
      columns_(std::move(columns)), value_(Entries())
{
}

std::unique_ptr<cmp::Property> Key_value_list_record::create_property() const
{
    if (!value_)
        return nullptr;
    auto attributes = cmp::default_property_attributes();
    // Columns override defaults of the same key; with no columns, as for the environment
    // variables, the defaults stand.
    for (const auto& column : columns_)
        attributes[column.first] = column.second;
    std::vector<cmp::Property_value> values;
    for (const auto& entry : *value_)
        values.emplace_back(entry);
    return std::make_unique<cmp::Property>(display_name_, description_, cmp::Property::collection,
                                           cmp::property_value_type::Key_value, cmp::Property_value_range{},
                                           cmp::Property_dependencies{}, std::move(attributes),
                                           std::move(values), value_attributes_);
}

void Key_value_list_record::read_stored_value(const cmp::Property_id_to_value_map& values)
{
    const auto stored = values.find(id_);
    if (stored == values.end())
    {
        // A stored map without this id leaves the record with no value, which create_property
        // turns into no property at all. That differs from a stored empty list, which stays an
        // empty list.
        value_.reset();
        value_attributes_.clear();
        return;
    }
    Entries entries;
    // Collected in a local list, so an exception on one entry leaves the record's value as it was;
    // std::get throws when the parsed value is not a Key_value.
    for (const auto& text : stored->second.values)
        entries.push_back(std::get<cmp::Key_value>(
            cmp::property_value_from_string(text, cmp::property_value_type::Key_value)));
    value_ = std::move(entries);
    value_attributes_ = stored->second.value_attributes;
}

// Takes the current property values, as read_stored_value does the stored ones, but leaves the
// value attributes alone.
void Key_value_list_record::read_value(const cmp::Property_access& properties)
{
    const auto property = properties.find_property(id_);
    if (!property)
    {
        value_.reset();
        return;
    }
    Entries entries;
    for (const auto& value : property->get_values())
        entries.push_back(std::get<cmp::Key_value>(value));
    value_ = std::move(entries);
}

// Stored values are looked up by these exact ids, whose capital letters differ: turning "Docker_"
// into "docker_" would lose the values stored under the old spelling.
Docker_properties::Docker_properties()
    : image("docker_image_id", "Docker image id.", "Docker image id.", std::nullopt, std::string()),
      mounts("docker_settings_mounts_property", "Mounts", "Mounts passed to the docker container.",
             column_attributes("The name of the mount. Not used.", "Host path", "Container path")),
      envs("Docker_settings_envs_property", "Environment variables",
           "Environment variables passed to the docker container.", {}),
      ports("Docker_settings_ports_property", "Port mappings",
            "Port mappings applied to the docker container.",
            column_attributes("The name of the port mapping. Not used.", "Host port", "Container port")),
      settings("docker_settings_json", "Settings", "Settings as a JSON string", std::nullopt,
               std::string("{}"))
{
}

cmp::prop::Url_property_group Docker_properties::make_url_group()
{
    cmp::prop::Url_property_group url(lyr::msg::system_v2::list_network_interfaces());
    url.set_network_interface_enabled(false);
    return url;
}

void add_docker_properties(cmp::Property_owner& owner, const Docker_properties& records,
                           const cmp::prop::Url_property_group& url)
{
    using cmp::builtin::add_property_group;
    using cmp::builtin::add_property_group_by;
    add_property_group<Docker_image_id_property>(owner, records.image);
    const auto add_list = [&owner](const Key_value_list_record& record)
    {
        if (auto property = record.create_property())
            owner.add_property(record.id(), std::move(property));
    };
    add_property_group_by<Docker_settings_mounts_property>([&] { add_list(records.mounts); });
    add_property_group_by<Docker_settings_envs_property>([&] { add_list(records.envs); });
    add_property_group_by<Docker_settings_ports_property>([&] { add_list(records.ports); });
    add_property_group<Docker_settings_json_property>(owner, records.settings);
    add_property_group_by<cmp::prop::Url>([&] { url.create_properties(owner); });
}

std::string sanitize_container_name(const std::string& instance_id)
{
    // A leading run that begins with a character other than a letter, a
    // digit or '/' (after an optional '/') and goes on over every character
    // other than a letter or a digit.
    std::string name = instance_id;
    // "/--a b_c" starts at 1: "--" is erased up to 'a', and the loop below drops the blank, which
    // leaves "/ab_c". In "//a" the second slash prevents the erasure and only the loop drops it,
    // giving "/a".
    const std::size_t start = !name.empty() && name.front() == '/' ? 1 : 0;
    if (start < name.size() && name[start] != '/' && !is_letter_or_digit(name[start]))
    {
        std::size_t end = start + 1;
        while (end < name.size() && !is_letter_or_digit(name[end]))
            ++end;
        name.erase(start, end - start);
    }
    // An id such as "--" has nothing left by now, and front() below needs at least one character.
    if (name.empty())
        return name;
    // The first character is kept unchecked, since by now it can only be a letter, a digit or the
    // optional '/'.
    std::string kept(1, name.front());
    for (std::size_t i = 1; i < name.size(); ++i)
    {
        const char c = name[i];
        if (is_letter_or_digit(c) || c == '_' || c == '.' || c == '-')
            kept += c;
    }
    return kept;
}

const std::string& Docker_component::type_name()
{
    // A lookup key that create_component compares as a whole; it does not follow the C++ name of
    // the class.
    static const std::string name = "keldo::cmp::plg::docker::Docker";
    return name;
}

const cmp::Component_info& Docker_component::static_component_info()
{
    static const cmp::Component_info info(
        type_name(), {}, {}, cmp::message_processing_policy::Exclusive, "Docker Block",
        "The Docker component allows you to start and stop installed docker images.", {},
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="256" height="185" viewBox="0 0 256 185">)"
        R"(<path d="M20 96h216c0 46-38 80-104 80C72 176 30 146 20 96z" fill="#2496ed"/>)"
        R"(<g fill="#2496ed" stroke="#fff" stroke-width="4">)"
        R"(<rect x="40" y="64" width="28" height="28"/><rect x="70" y="64" width="28" height="28"/>)"
        R"(<rect x="100" y="64" width="28" height="28"/><rect x="130" y="64" width="28" height="28"/>)"
        R"(<rect x="160" y="64" width="28" height="28"/><rect x="70" y="34" width="28" height="28"/>)"
        R"(<rect x="100" y="34" width="28" height="28"/><rect x="130" y="34" width="28" height="28"/>)"
        R"(<rect x="130" y="4" width="28" height="28"/></g>)"
        R"(<path d="M204 80c6-14 22-18 32-12" fill="none" stroke="#2496ed" stroke-width="8"/></svg>)");
    return info;
}

Docker_component::Docker_component(const cmp::Property_id_to_value_map* values)
    : Component(values), url_(Docker_properties::make_url_group())
{
    // Null means no stored values: the records then keep the defaults from their constructors.
    if (values)
    {
        using cmp::builtin::read_property_group_by;
        using cmp::builtin::read_stored_property_group;
        read_stored_property_group<Docker_image_id_property>(records_.image, *values);
        read_property_group_by<Docker_settings_mounts_property>(
            [&] { records_.mounts.read_stored_value(*values); });
        read_property_group_by<Docker_settings_envs_property>([&]
                                                              { records_.envs.read_stored_value(*values); });
        read_property_group_by<Docker_settings_ports_property>(
            [&] { records_.ports.read_stored_value(*values); });
        read_stored_property_group<Docker_settings_json_property>(records_.settings, *values);
        read_property_group_by<cmp::prop::Url>([&] { url_.read_initial_values(*values); });
    }
    // Has to come last, as the properties are made from what the records hold at this moment.
    add_docker_properties(*this, records_, url_);
}

bool Docker_component::initialize(const cmp::Component_context&)
{
    // Read again because the property values may have changed since construction.
    const auto& access = properties();
    records_.image.read_text_and_choices(access);
    records_.mounts.read_value(access);
    records_.envs.read_value(access);
    records_.ports.read_value(access);
    records_.settings.read_text_and_choices(access);
    url_.read(access);
    // A group whose stored value was missing has no property: initialisation
    // then ends here with std::bad_optional_access.
    const auto& image = records_.image.value().value();
    const auto& mounts = records_.mounts.value().value();
    const auto& ports = records_.ports.value().value();
    const auto& envs = records_.envs.value().value();

    // Null until initialize has come this far, which is what start and stop test for.
    connection_ = std::make_shared<Http_connection>(url_.host(), std::to_string(url_.port()), false);
    std::string body;
    try
    {
        // Built before the first request, so settings that do not parse end the call while an
        // existing container is still untouched.
        body = container_creation_body(records_.settings.value().value(), image, mounts, envs, ports);
    }
    catch (const std::exception& e)
    {
        report_error(format("Error parsing json: %s", e.what()));
        return false;
    }

    const std::string name = sanitize_container_name(instance_id());
    // The Engine allows a name only once, so a container left under it would make the creation
    // fail.
    if (const auto existing = find_container_id(*connection_, name))
    {
        KELDO_LOG(Warning, "Container already exists, deleting");
        // An empty result means success; otherwise it holds the answer that reports the failure.
        if (const auto failed = stop_and_remove_container(*connection_, *existing))
        {
            report_error(format("Could not stop/delete existing container: %s", failed->body()));
            return false;
        }
    }

    auto response = make_docker_response();
    const int status = create_container(response, *connection_, body, name);
    const auto answer = parse_create_answer(response.body());
    const auto id = container_id_of(*answer);
    // Both are needed: 201 says the container was made, and without the id start and stop could
    // not address it.
    if (status == 201 && id)
    {
        container_id_ = *id;
        for (const auto& warning : warnings_of(*answer))
            KELDO_LOG(Warning, format("Warning while creating container: %s", log::client_text(warning)));
        return true;
    }
    report_error(format("Could not create container: %s", error_message_of(response)));
    // The Engine made the container even though its answer could not be
    // read: it goes again, by the name it was made under.
    if (status == 201 && !name.empty())
    {
        auto removal = make_docker_response();
        // Statuses up to 304 pass as done, such as 204 for a removed container; 404 or 409 is
        // logged. Either way initialize still fails.
        if (remove_container(removal, *connection_, name) > 304)
            KELDO_LOG(Warning, format("Could not delete the container '%s' whose creation failed: %s", name,
                                      error_message_of(removal)));
    }
    return false;
}

bool Docker_component::start()
{
    if (!connection_)
    {
        report_error("Could not start container: no connection to the Docker Engine");
        return false;
    }
    auto response = make_docker_response();
    // 204 is the Engine's answer for a container it has just started; the error text is taken from
    // any other answer.
    if (start_container(response, *connection_, container_id_) == 204)
        return true;
    report_error(format("Could not start container: %s", error_message_of(response)));
    return false;
}

bool Docker_component::stop()
{
    if (!connection_)
    {
        report_error("Could not stop container: no connection to the Docker Engine");
        return false;
    }
    auto response = make_docker_response();
    if (stop_container(response, *connection_, container_id_) == 204)
        return true;
    report_error(format("Could not stop container: %s", error_message_of(response)));
    return false;
}

std::vector<cmp::Component_info> Docker_component_factory::component_infos()
{
    return {Docker_component::static_component_info()};
}

std::shared_ptr<cmp::Component>
Docker_component_factory::create_component(const std::string& type_id,
                                           const cmp::Property_id_to_value_map* values)
{
    // An unknown type name is no error here: null tells the caller that this factory does not make
    // it.
    if (type_id != Docker_component::type_name())
        return nullptr;
    return std::make_shared<Docker_component>(values);
}

} // namespace keldo::xtn::docker
