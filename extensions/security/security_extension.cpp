#include "security_extension.h"

#include "keldo/exception.h"
#include "keldo/ext/zmq/curve_keys.h"
#include "keldo/lyr/msg/system_v2/control_security.h"
#include "keldo/util/quoted_path.h"
#include "keldo/util/app/application_info.h"
#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/extension_export.h"

#include <zmq.h>

#include <iostream>
#include <sstream>

namespace keldo::xtn::security
{

namespace
{

namespace bpo = boost::program_options;

const char* const no_curve = "  Error: ZeroMQ was not compiled with build-in curve support.\n";

std::string caption()
{
    return "\n\nSecurity extension:\n";
}

} // namespace

Security_runnable::Security_runnable() : rpc_("Security")
{
    add_capability(cap::names::system_v2_service());
    add_capability(cap::names::rpc());
}

std::string Security_runnable::rpc_id() const
{
    return "keldo::xtn::security::Security_runnable";
}

void Security_runnable::process_rpc(keldo::pb::controlmessages::v1::MessageBase& message)
{
    rpc_.process_control_message(message);
}

std::shared_ptr<cap::run::Extension_runnable> Security_runnable_factory::create(std::uint32_t)
{
    return std::make_shared<Security_runnable>();
}

Security_extension::Security_extension()
    : find_machine_folders_(&lyr::msg::system_v2::find_machine_folders),
      factory_(std::make_shared<Security_runnable_factory>())
{
    add_capability(cap::names::application_info());
    add_capability(cap::names::program_options());
    add_capability(cap::names::runnable_factory());
}

void Security_extension::set_singletons(const Extension_singletons& singletons)
{
    adopt_singletons(singletons);
}

std::string Security_extension::name() const
{
    return "keldo::xtn::security::Security_extension";
}

void Security_extension::set_settings(const boost::property_tree::ptree& settings)
{
    factory_->set_settings(settings);
}

void Security_extension::set_application_info(const std::shared_ptr<util::app::Application_info>& info)
{
    if (!info)
        throw Invalid_pointer();
    application_info_ = info;
}

bpo::options_description Security_extension::options_description()
{
    bpo::options_description group("Security extension", 80, 40);
    group.add_options()(
        "keygen-curve",
        "Generate a public and private key pair respectively, which can be used for "
        "authentication and encryption for the v2 base communication layer. Curve implements an "
        "elliptic curve security mechanism. See http://curvezmq.org/ and "
        "https://en.wikipedia.org/wiki/Elliptic-curve_cryptography");
    group.add_options()("install-curve",
                        format("Install a new curve key pair. See '%s'.", "keygen-curve").c_str());
    return group;
}

std::optional<int> Security_extension::process(const bpo::variables_map& variables)
{
    if (variables.count("keygen-curve"))
    {
        std::cout << keygen_curve() << std::flush;
        return 0;
    }
    if (variables.count("install-curve"))
    {
        std::cout << install_curve() << std::flush;
        return 0;
    }
    return std::nullopt;
}

std::shared_ptr<cap::run::Extension_runnable_factory> Security_extension::runnable_factory()
{
    return factory_;
}

std::string Security_extension::keygen_curve()
{
    std::ostringstream out;
    out << caption();
    if (!zmq_has("curve"))
    {
        out << no_curve;
        return out.str();
    }
    const auto pair = ext::zmq::generate_curve_key_pair();
    out << "The keys are printed on a single line below public: and private:\n"
        << "\n Public:\n"
        << pair.public_key << "\n Private:\n"
        << pair.secret_key << "\n\n";
    return out.str();
}

std::string Security_extension::install_curve() const
{
    std::ostringstream out;
    out << caption();
    if (!zmq_has("curve"))
    {
        out << no_curve;
        return out.str();
    }
    const auto info = application_info_ ? application_info_ : util::app::Application_info::instance();
    if (!info)
        throw Invalid_pointer();
    const std::string hardware_id = info->machine_identifier().empty() ? util::app::this_machine_identifier()
                                                                       : info->machine_identifier();
    const std::filesystem::path machines = info->user_data_directory() / "machines";
    const auto found = find_machine_folders_(machines, hardware_id);
    out << "Machine folder: " << util::quoted_path(machines) << "\n"
        << "Hardware id: " << hardware_id << "\n"
        << "Matching ids: " << found.size() << "\n";
    if (!found.empty())
    {
        out << "  Error: one or more equal machine id's have been found, please remove the following:\n";
        for (const auto& folder : found)
            out << "\n" << folder.string();
        out << "\n";
        return out.str();
    }
    const std::filesystem::path keys = machines / hardware_id / "keys";
    // A folder that cannot be made throws to the host; the key folder is the
    // owner's alone.
    std::filesystem::create_directories(keys);
    std::error_code error;
    std::filesystem::permissions(keys, std::filesystem::perms::owner_all, error);
    if (!std::filesystem::is_directory(keys))
    {
        out << "Key target folder could not be found/created: " << util::quoted_path(keys);
        return out.str();
    }
    const auto pair = ext::zmq::generate_curve_key_pair();
    // Through the key-file writer: owner-only, and never half a key.
    for (const auto& [name, key] :
         {std::pair{"curve.pub", &pair.public_key}, {"curve.priv", &pair.secret_key}})
    {
        const auto file = keys / name;
        try
        {
            ext::zmq::write_curve_key_file(file, *key);
            out << "File written: " << file.string() << "\n";
        }
        catch (const std::exception&)
        {
            out << "Couldn't open: " << file.string() << "\n";
        }
    }
    return out.str();
}

} // namespace keldo::xtn::security

KELDO_EXTENSION(keldo::xtn::security::Security_extension)
