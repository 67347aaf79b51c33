/*
 * Ties one resource manager to the extension host: it fills the manager from the network
 * interfaces and the settings, and passes the same manager to the runnable factory and the
 * configurator factory. The constructor registers the interfaces, so the host groups exist before
 * set_settings applies port ranges. Faulty settings do not stop the start; their texts are held
 * under a mutex until process or one of the factory getters logs them.
 */
#include "resource_manager_extension.h"

#include "stream_index_configurator.h"
#include "url_configurator.h"

#include "keldo/exception.h"
#include "keldo/log/logger.h"
#include "keldo/lyr/msg/system_v2/network_interfaces.h"
#include "keldo/message_text.h"
#include "keldo/xtn/capability_names.h"

#include <boost/program_options/options_description.hpp>

#include <set>

namespace keldo::xtn::rsm
{

namespace
{

using keldo::rsm::Resource_flag;

const std::string log_prefix = "Resource manager extension";

using Warnings = std::vector<std::string>;

// The prefix goes into the text itself because the line is logged later, by code that no longer
// knows where it came from.
void warn(Warnings& warnings, const std::string& message)
{
    warnings.push_back(log_prefix + ": " + message);
}

// A text that is no unsigned 32-bit decimal number throws.
std::uint32_t unsigned_setting(const std::string& text)
{
    const auto number = keldo::rsm::read_decimal_number(text);
    if (!number)
        throw cmp::Bad_property_value_storage_string(text, "Unsigned Integer Number");
    return *number;
}

void apply_port_ranges(const boost::property_tree::ptree& ranges, keldo::rsm::Resource_manager& manager,
                       Warnings& warnings)
{
    // Only the content of each child counts; its key is ignored, so the ranges can be a plain
    // list.
    for (const auto& [unused, range] : ranges)
    {
        const auto host = range.get_optional<std::string>("host");
        const auto minimum = range.get_optional<std::string>("minimum");
        const auto maximum = range.get_optional<std::string>("maximum");
        if (!host || !minimum || !maximum)
            continue;
        bool set = false;
        // A limit that is no number throws and a refused range returns false; both end in the one
        // warning below. A maximum of "abc", for example, skips this range, and the loop goes on
        // with the next.
        try
        {
            const std::uint32_t max = unsigned_setting(*maximum);
            const std::uint32_t min = unsigned_setting(*minimum);
            set = manager.url_type().set_auto_configure_port_range(*host, min, max);
        }
        catch (const std::exception&)
        {
            set = false;
        }
        if (!set)
            warn(warnings, format("Unable to set auto configure port range for host '%s' to [%s, %s].", *host,
                                  *minimum, *maximum)
                               .str());
    }
}

} // namespace

std::vector<std::string> apply_resource_types(const boost::property_tree::ptree& settings,
                                              keldo::rsm::Resource_manager& manager)
{
    Warnings warnings;
    // Settings without this section are valid and change nothing.
    const auto types = settings.get_child_optional("resource_types");
    if (!types)
        return warnings;
    for (const auto& [unused, entry] : *types)
    {
        const auto flag = entry.get_optional<std::string>("flag");
        if (!flag)
            continue;
        const auto& info = keldo::rsm::resource_flag_info();
        // The name is looked up first, so that an unknown one becomes a warning and is never
        // converted.
        if (!info.contains_storage_text(*flag))
        {
            warn(warnings,
                 format(
                     "Ignoring unrecognized resource type flag '%s' in resource manager extension settings.",
                     *flag)
                     .str());
            continue;
        }
        const std::int32_t value = info.value_from_storage_string(*flag);
        // A known flag may still not be a type: "read" is in the flag table but has no bit in the
        // type mask, so it ends here.
        if ((value & Resource_flag::type_mask) == 0)
        {
            warn(warnings,
                 format("Ignoring non-type resource flag '%s' in resource manager extension settings.", *flag)
                     .str());
            continue;
        }
        // Port ranges are read for the URL type alone. An entry for "type_prefixed_number" is
        // accepted without a warning and sets nothing.
        if (value == Resource_flag::type_url)
            if (const auto ranges = entry.get_child_optional("auto_configure_port_ranges"))
                apply_port_ranges(*ranges, manager, warnings);
    }
    return warnings;
}

void register_network_interfaces(keldo::rsm::Resource_manager& manager)
{
    for (const auto& interface : lyr::msg::system_v2::list_network_interfaces())
    {
        std::set<std::string> names;
        if (!interface.display_name().empty())
            names.insert(interface.display_name());
        for (const auto& address : interface.addresses())
            if (address.has_ip4() && !address.ip4().empty())
                names.insert(address.ip4());
        if (!names.empty())
            manager.url_type().add_host_group(names);
    }
}

Resource_configurator_factory::Resource_configurator_factory(
    std::shared_ptr<keldo::rsm::Resource_manager> manager)
    : manager_(keldo::rsm::checked_manager(std::move(manager)))
{
}

std::vector<std::shared_ptr<keldo::cmp::Property_container_configurator>>
Resource_configurator_factory::create_configurators()
{
    // Until set_settings has run, the URL configurator is built from an empty tree, so the
    // settings have to arrive before the first call.
    return {std::make_shared<Url_configurator>(manager_, settings_),
            std::make_shared<Stream_index_configurator>(manager_)};
}

// Members are initialised in the order of their declaration, so resource_manager_ must stay
// declared before the two factories, which refuse a null manager.
Resource_manager_extension::Resource_manager_extension()
    : resource_manager_(std::make_shared<keldo::rsm::Resource_manager>()),
      runnable_factory_(std::make_shared<Resource_manager_runnable_factory>(resource_manager_)),
      configurator_factory_(std::make_shared<Resource_configurator_factory>(resource_manager_))
{
    add_capability(cap::names::program_options());
    add_capability(cap::names::runnable_factory());
    add_capability(cap::names::property_container_configurator_factory());
    register_network_interfaces(*resource_manager_);
}

void Resource_manager_extension::set_singletons(const Extension_singletons& singletons)
{
    adopt_singletons(singletons);
}

std::string Resource_manager_extension::name() const
{
    return "keldo::xtn::rsm::Resource_manager_extension";
}

void Resource_manager_extension::set_settings(const boost::property_tree::ptree& settings)
{
    {
        // The settings are applied before the mutex is taken, which covers only the append.
        // Warnings of repeated calls gather in order instead of replacing each other.
        auto warnings = apply_resource_types(settings, *resource_manager_);
        const std::lock_guard<std::mutex> lock(held_mutex_);
        held_warnings_.insert(held_warnings_.end(), warnings.begin(), warnings.end());
    }
    runnable_factory_->set_settings(settings);
    configurator_factory_->set_settings(settings);
}

boost::program_options::options_description Resource_manager_extension::options_description()
{
    return boost::program_options::options_description("Resource manager extension", 80, 40);
}

std::optional<int> Resource_manager_extension::process(const boost::program_options::variables_map&)
{
    // This extension adds no options of its own and uses the call only to write the held warnings.
    // The empty result carries no exit code.
    log_held_warnings();
    return std::nullopt;
}

std::shared_ptr<cap::run::Extension_runnable_factory> Resource_manager_extension::runnable_factory()
{
    log_held_warnings();
    return runnable_factory_;
}

std::shared_ptr<cap::cmp::Property_container_configurator_factory>
Resource_manager_extension::property_container_configurator_factory()
{
    log_held_warnings();
    return configurator_factory_;
}

void Resource_manager_extension::log_held_warnings()
{
    // The swap empties the held list under the lock, so each warning is logged once even when
    // several callers arrive together. Logging happens after the lock is released and cannot hold
    // up set_settings.
    Warnings warnings;
    {
        const std::lock_guard<std::mutex> lock(held_mutex_);
        warnings.swap(held_warnings_);
    }
    for (const auto& line : warnings)
        KELDO_LOG(Warning, line);
}

} // namespace keldo::xtn::rsm
