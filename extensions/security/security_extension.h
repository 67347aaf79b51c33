// The security extension: makes and installs the CURVE key pairs of the
// control connection. "keygen-curve" prints a fresh pair; "install-curve"
// writes one into this machine's key folder of the program's user data, where
// the service takes its secret key and clients the server's public key. It
// also offers the "Security" RPC runnable, which has no methods.
#pragma once

#include "keldo/cmp/msg/rpc_manager.h"
#include "keldo/xtn/cap/po/extension_with_program_options.h"
#include "keldo/xtn/cap/run/cap/extension_runnable_capabilities.h"
#include "keldo/xtn/cap/run/extension_runnable.h"
#include "keldo/xtn/cap/st/app/extension_with_application_info.h"
#include "keldo/xtn/extension.h"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace keldo::xtn::security
{

class Security_runnable final : public cap::run::Extension_runnable,
                                public cap::run::cap::Extension_runnable_with_rpc
{
  public:
    Security_runnable();

    int type() const override { return 0; }
    void start() override {}
    void stop() override {}

    // "keldo::xtn::security::Security_runnable"
    std::string rpc_id() const override;
    // Every method is answered "Unhandled RPC method.".
    void process_rpc(keldo::pb::controlmessages::v1::MessageBase& message) override;

  private:
    cmp::msg::Rpc_manager rpc_;
};

class Security_runnable_factory final : public cap::run::Extension_runnable_factory
{
  public:
    std::shared_ptr<cap::run::Extension_runnable> create(std::uint32_t index) override;
    std::uint32_t count() const override { return 1; }

    // Kept as handed over; nothing reads them.
    void set_settings(boost::property_tree::ptree settings) { settings_ = std::move(settings); }

  private:
    boost::property_tree::ptree settings_;
};

class Security_extension final : public Extension,
                                 public cap::st::app::Extension_with_application_info,
                                 public cap::po::Extension_with_program_options,
                                 public cap::run::Extension_with_runnable_factory
{
  public:
    // The folders below the machines folder that count as the hardware id's.
    using Machine_folder_lookup =
        std::function<std::vector<std::filesystem::path>(const std::filesystem::path&, const std::string&)>;

    Security_extension();

    void set_singletons(const Extension_singletons& singletons) override;
    std::string name() const override;
    void set_settings(const boost::property_tree::ptree& settings) override;

    void set_application_info(const std::shared_ptr<util::app::Application_info>& info) override;

    boost::program_options::options_description options_description() override;
    std::optional<int> process(const boost::program_options::variables_map& variables) override;

    std::shared_ptr<cap::run::Extension_runnable_factory> runnable_factory() override;

    // The printouts of the two switches.
    static std::string keygen_curve();
    std::string install_curve() const;

  private:
    std::shared_ptr<util::app::Application_info> application_info_;
    Machine_folder_lookup find_machine_folders_;
    std::shared_ptr<Security_runnable_factory> factory_;
};

} // namespace keldo::xtn::security
