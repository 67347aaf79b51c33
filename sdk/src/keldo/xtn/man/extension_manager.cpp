/*
 * Finds extension folders, loads the libraries of the enabled ones and prints what was found.
 * Control runs from load_extensions through extension_paths to search_settings, which maps each
 * folder with a settings file to its parsed tree, and then to load_settings, which passes the
 * files of enabled folders to load_library. The map and the list of extensions are kept in the
 * manager, and process only prints them, so loading has to come first. Settings are printed
 * through mask_key_material, while the extensions receive them unmasked.
 */
#include "keldo/xtn/man/extension_manager.h"

#include "keldo/exception.h"
#include "keldo/ext/bst/dll/library_load_lock.h"
#include "keldo/ext/bst/dll/library_load_mode.h"
#include "keldo/ext/bst/dll/plugin_object_deleter.h"
#include "keldo/log/logger.h"
#include "keldo/singleton_registry.h"
#include "keldo/util/json_tree.h"
#include "keldo/util/program_options.h"

#include <boost/dll/library_info.hpp>
#include <boost/dll/shared_library.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#ifndef KELDO_BUILD_EXTENSIONS_PATH
#define KELDO_BUILD_EXTENSIONS_PATH ""
#endif

namespace keldo::xtn::man
{

namespace fs = std::filesystem;
namespace po = boost::program_options;
namespace pt = boost::property_tree;

namespace
{
const char* const log_prefix = "Extension manager";
const fs::path& settings_file_name()
{
    static const fs::path name = "extension_settings.json";
    return name;
}
const char* const library_extension = ".so";
const char* const deploy_extensions_path = "./extensions";
const char* const enabled_key = "enabled";

template <typename... Texts>
void log_at(log::Severity severity, const char* format_text, const Texts&... texts)
{
    log::log_message(severity, log::join_with_colon(log_prefix, format(format_text, texts...).text));
}
void log_at(log::Severity severity, const char* text)
{
    log::log_message(severity, log::join_with_colon(log_prefix, text));
}

Singleton_slot<Extension_manager>& extension_manager_slot()
{
    static Singleton_slot<Extension_manager> slot;
    return slot;
}

// The comma expression registers the option group while static objects are set up; the constant
// itself only gives that call a place to run.
const bool extension_framework_registered =
    (util::add_process_wide_options(util::Option_group_place::extension_framework,
                                    extension_framework_options()),
     true);

// The first source that applies wins: paths from the option, then the build folder, then the
// deploy folder, which is relative to the working directory. Paths from the option are returned
// unchecked, and search_settings warns about those that are no directory.
std::vector<fs::path> extension_paths(const po::variables_map& variables)
{
    if (variables.count("extensions-path"))
    {
        const auto& given = variables["extensions-path"].as<std::vector<std::string>>();
        return {given.begin(), given.end()};
    }
    const fs::path build_path = KELDO_BUILD_EXTENSIONS_PATH;
    if (!build_path.empty() && fs::is_directory(build_path))
    {
        log_at(log::Severity::Info, "Using build extensions path.");
        return {build_path};
    }
    if (fs::is_directory(deploy_extensions_path))
    {
        log_at(log::Severity::Info, "Using deploy extensions path.");
        return {fs::path(deploy_extensions_path)};
    }
    log_at(log::Severity::Warning, "Extensions path not specified.");
    return {};
}

// Only the last suffix counts: libcamera.so passes, while libcamera.so.2 has the extension .2 and
// does not. Links to regular files pass, because the status check follows them.
bool is_library_file(const fs::directory_entry& entry)
{
    return entry.is_regular_file() && entry.path().extension() == library_extension;
}

bool holds_library(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder))
    {
        if (is_library_file(entry))
        {
            return true;
        }
    }
    return false;
}

// Links may make a folder its own descendant; the canonical folders already
// searched end such a cycle.
void search_folder(const fs::path& folder, Extension_manager::Settings_map& found,
                   std::set<fs::path>& visited)
{
    // This also handles overlapping paths: given /x and /x/y, the folder /x/y is searched under /x
    // and skipped the second time, so its libraries are not loaded twice.
    if (!visited.insert(fs::canonical(folder)).second)
    {
        return;
    }
    const fs::path settings_file = folder / settings_file_name();
    if (fs::is_regular_file(settings_file))
    {
        pt::ptree tree;
        try
        {
            tree = util::read_json_tree_file(settings_file);
        }
        catch (const std::exception& e)
        {
            tree.clear();
            log_at(log::Severity::Warning, "No valid extension settings at '%s': %s", settings_file.string(),
                   e.what());
        }
        // A folder with unreadable settings is still recorded, with an empty tree; load_settings
        // then finds no enabled key and loads nothing from it.
        found.emplace(folder, std::move(tree));
    }
    else if (holds_library(folder))
    {
        log_at(log::Severity::Debug, "No extension settings at '%s'; its libraries are not loaded.",
               folder.string());
    }
    // Subfolders are searched whether or not this folder has settings, and each needs a settings
    // file of its own, as nothing is inherited.
    for (const auto& entry : fs::directory_iterator(folder))
    {
        if (entry.is_directory())
        {
            search_folder(entry.path(), found, visited);
        }
    }
}

Extension_manager::Settings_map search_settings(const std::vector<fs::path>& paths)
{
    Extension_manager::Settings_map found;
    std::set<fs::path> visited;
    for (const auto& path : paths)
    {
        if (fs::is_directory(path))
        {
            log_at(log::Severity::Info, "Looking for extensions in directory '%s'.", path.string());
            search_folder(path, found, visited);
        }
        else
        {
            log_at(log::Severity::Warning, "Extensions path '%s' is not a directory.", path.string());
        }
    }
    return found;
}

void load_library(const fs::directory_entry& entry, const pt::ptree& settings,
                  Extension_manager::Extension_list& list)
{
    if (!is_library_file(entry))
    {
        return;
    }
    const std::string path = entry.path().string();
    try
    {
        // Refuses files that are no library of this platform before any of
        // their code can run.
        boost::dll::library_info info(boost::dll::fs::path(path), true);
        log_at(log::Severity::Debug, "Loading extension '%s'.", path);
        std::shared_ptr<boost::dll::shared_library> library;
        {
            const auto loading = keldo::ext::bst::dll::lock_library_loads();
            library = std::make_shared<boost::dll::shared_library>(boost::dll::fs::path(path),
                                                                   keldo::ext::bst::dll::library_load_mode());
        }
        // The order matters: a library without the two symbols is turned down before get_alias
        // could throw for a missing one, and the version is compared before create_extension runs,
        // so no object of another interface version is made. Returning drops the only reference to
        // the library.
        if (!library->has("get_version") || !library->has("create_extension") ||
            library->get_alias<std::uint32_t()>("get_version")() != extension_interface_version)
        {
            log_at(log::Severity::Debug, "Extension '%s' does not support current version.", path);
            return;
        }
        Extension* created = library->get_alias<Extension*()>("create_extension")();
        if (created == nullptr)
        {
            throw Invalid_pointer();
        }
        // The library moves in with the object, because the extension's code, its destructor
        // included, must stay loaded as long as the object exists.
        auto extension = ext::bst::dll::own_plugin_object(created, std::move(library));
        {
            const Extension_singletons singletons;
            extension->set_singletons(singletons);
        }
        extension->set_settings(settings);
        // Added last, so an extension that throws while taking its singletons or settings never
        // reaches the list.
        list.push_back(std::move(extension));
    }
    catch (const std::exception& e)
    {
        log_at(log::Severity::Error, "Exception loading extension '%s': %s", path, e.what());
    }
}

Extension_manager::Extension_list load_settings(const Extension_manager::Settings_map& settings)
{
    Extension_manager::Extension_list list;
    for (const auto& [folder, tree] : settings)
    {
        // Loading is opt-in: the result is empty when the key is missing or its text is no
        // boolean, so true or 1 enables the folder, while yes leaves it off.
        const auto enabled = tree.get_optional<bool>(enabled_key);
        if (!enabled || !*enabled)
        {
            log_at(log::Severity::Debug, "Extensions at '%s' are not enabled.", folder.string());
            continue;
        }
        for (const auto& entry : fs::directory_iterator(fs::path(folder).make_preferred()))
        {
            load_library(entry, tree, list);
        }
    }
    return list;
}

bool contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// Matches without regard to case: apiKey and HostKeys match by their ending, private_path by a
// part, while keyboard does not match. Names that merely end in key, such as monkey, are masked
// too.
bool names_secret(std::string key)
{
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto ends_with = [&](const std::string& tail)
    { return key.size() >= tail.size() && key.compare(key.size() - tail.size(), tail.size(), tail) == 0; };
    return contains(key, "password") || contains(key, "passwd") || contains(key, "secret") ||
           contains(key, "token") || contains(key, "private") || contains(key, "credential") ||
           ends_with("key") || ends_with("keys");
}

const char* const masked_text = "********";

// Overwrites each leaf but keeps the keys and the shape, so tokens with the list a, b prints as a
// list of two masked texts.
void mask_all(pt::ptree& tree)
{
    if (tree.empty())
    {
        tree.put_value(masked_text);
        return;
    }
    for (auto& child : tree)
    {
        mask_all(child.second);
    }
}

void mask(pt::ptree& tree)
{
    // The value is tested whatever its key is, so a PEM block under a harmless name such as text
    // is masked as well.
    if (contains(tree.data(), "-----BEGIN"))
    {
        tree.put_value(masked_text);
    }
    for (auto& [key, child] : tree)
    {
        if (names_secret(key))
        {
            mask_all(child);
        }
        else
        {
            mask(child);
        }
    }
}
} // namespace

po::options_description extension_framework_options()
{
    po::options_description group("Extension framework", 80, 40);
    // The formatted text is a temporary, which is enough because the option description copies it
    // into a string of its own.
    group.add_options()("extensions-path", po::value<std::vector<std::string>>()->multitoken(),
                        "Paths of extension libraries.")(
        "print-extensions", "Print the loaded extensions and their capabilities.")(
        "print-extensions-settings",
        format("Print the detected extension settings files (%s).", settings_file_name().string()).c_str());
    return group;
}

pt::ptree mask_key_material(const pt::ptree& settings)
{
    // Works on a copy, since the manager's own tree must keep the real values.
    pt::ptree masked = settings;
    mask(masked);
    return masked;
}

// The logger reset that a host with one logging core per module needs when a
// library goes is not connected here: this SDK is one shared library, so the
// logger's attribute values are never made by extension code.
Extension_manager::Extension_manager() = default;

Extension_manager::~Extension_manager()
{
    // The slots run here, in the destructor's body, while the extensions are still loaded; members
    // are destroyed only afterwards, in reverse order of declaration.
    unload_();
    unload_.disconnect_all_slots();
}

std::shared_ptr<Extension_manager> Extension_manager::instance()
{
    return extension_manager_slot().instance([] { return std::make_unique<Extension_manager>(); });
}

long Extension_manager::use_count()
{
    return extension_manager_slot().use_count();
}

void Extension_manager::load_extensions()
{
    load_extensions(util::process_wide_variables_map());
}

void Extension_manager::load_extensions(const po::variables_map& variables)
{
    settings_ = search_settings(extension_paths(variables));
    extensions_ = load_settings(settings_);
}

std::optional<int> Extension_manager::process(const po::variables_map& variables) const
{
    return process(variables, std::cout);
}

std::optional<int> Extension_manager::process(const po::variables_map& variables, std::ostream& out) const
{
    // Empty means that no print was asked for; with both options given, both are printed and the
    // result is still 0.
    std::optional<int> result;
    if (variables.count("print-extensions"))
    {
        print_extensions(out);
        result = 0;
    }
    if (variables.count("print-extensions-settings"))
    {
        print_settings(out);
        result = 0;
    }
    return result;
}

boost::signals2::connection Extension_manager::connect_unload(const std::function<void()>& slot)
{
    return unload_.connect(slot, boost::signals2::at_back);
}

void Extension_manager::print_extensions(std::ostream& out) const
{
    for (const auto& extension : extensions_)
    {
        std::string names;
        for (const auto& name : extension->capabilities())
        {
            names += name + " ";
        }
        out << format("Capabilities for extension %s: %s", extension->name(), names).text << '\n';
    }
    out.flush();
}

void Extension_manager::print_settings(std::ostream& out) const
{
    for (const auto& [folder, tree] : settings_)
    {
        std::ostringstream json;
        pt::write_json(json, mask_key_material(tree), true);
        // No newline is added, as the indented JSON already ends with one.
        out << format("Settings for extension %s: %s", folder.string(), json.str()).text;
    }
    out.flush();
}

} // namespace keldo::xtn::man
