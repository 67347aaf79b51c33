// The host's extension manager: finds the extension folders below the
// extension paths, loads the libraries of enabled folders, and keeps the
// extensions alive until it is destroyed.
#pragma once

#include "keldo/catching_combiner.h"
#include "keldo/xtn/extension.h"

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/signals2/signal.hpp>

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace keldo::xtn::man
{

class Extension_manager
{
  public:
    using Extension_list = std::vector<std::shared_ptr<Extension>>;
    // Folder -> content of its settings file, ordered element by element.
    using Settings_map = std::map<std::filesystem::path, boost::property_tree::ptree>;
    using Unload_signal = boost::signals2::signal<void(), keldo::detail::Catching_combiner<void>>;

    Extension_manager();
    // Emits the unload signal, then releases the extensions (and with the last
    // reference to each, its library), then its singleton shares.
    ~Extension_manager();
    Extension_manager(const Extension_manager&) = delete;
    Extension_manager& operator=(const Extension_manager&) = delete;

    static std::shared_ptr<Extension_manager> instance();
    // Owners of the live manager (0 when none is alive).
    static long use_count();

    // Searches the extension paths named by the process-wide variables map
    // and loads the extensions of enabled folders, replacing earlier results.
    void load_extensions();
    // The same with the extension paths of the given map.
    void load_extensions(const boost::program_options::variables_map& variables);

    // In load order.
    const Extension_list& extensions() const { return extensions_; }
    const Settings_map& settings() const { return settings_; }

    // Prints what `print-extensions` and `print-extensions-settings` ask for;
    // exit code 0 when either was given.
    std::optional<int> process(const boost::program_options::variables_map& variables) const;
    std::optional<int> process(const boost::program_options::variables_map& variables,
                               std::ostream& out) const;

    // Connects a slot at the back of the unload signal.
    boost::signals2::connection connect_unload(const std::function<void()>& slot);

    void print_extensions(std::ostream& out) const;
    // Values that look like key material are masked.
    void print_settings(std::ostream& out) const;

  private:
    Extension_singletons singletons_;
    Settings_map settings_;
    Extension_list extensions_;
    Unload_signal unload_;
};

// The group "Extension framework": `extensions-path`, `print-extensions`,
// `print-extensions-settings`. It is part of the process-wide description.
boost::program_options::options_description extension_framework_options();

// The settings tree as printed: every value under a key that names a secret
// (password, secret, token, private, credential, a key) or holding a PEM
// block becomes "********".
boost::property_tree::ptree mask_key_material(const boost::property_tree::ptree& settings);

} // namespace keldo::xtn::man
