#include "keldo/app/program_options.h"

#include "keldo/build_info.h"
#include "keldo/ext/bst/asio/io_service_context.h"
#include "keldo/log/console_sink.h"
#include "keldo/log/logger.h"
#include "keldo/log/severity_option.h"
#include "keldo/system_type.h"
#include "keldo/util/app/application_info.h"
#include "keldo/util/file_bytes.h"
#include "keldo/util/program_options.h"
#include "keldo/util/rsa_key_pair.h"
#include "keldo/xtn/man/capability_managers.h"
#include "keldo/xtn/man/extension_manager.h"

#include <boost/program_options/errors.hpp>
#include <boost/program_options/value_semantic.hpp>

#include <cstdint>
#include <fstream>
#include <iostream>
#include <stdexcept>

namespace keldo::app
{

namespace fs = std::filesystem;
namespace po = boost::program_options;

namespace
{
// Reads the configuration file that the map's `config` leads to, against the
// description; options that no description knows are kept aside.
po::parsed_options parse_configuration_file(const po::variables_map& variables,
                                            const po::options_description& description)
{
    const fs::path file = configuration_file_to_read(configuration_file_path(variables));
    // Only a regular file within the bound is read: a FIFO would hold the
    // start, a device fill the memory.
    const auto read = util::read_file(file);
    if (read.failure)
    {
        // A file that is there but cannot be read would otherwise be dropped
        // in silence, and the service would run without the settings (keys
        // among them) that its owner wrote into it.
        if (read.failure->kind == util::File_read_failure::Kind::Unreadable)
        {
            throw std::runtime_error(format("Unable to open configuration file '%s'.", file.string()).text);
        }
        if (read.failure->kind != util::File_read_failure::Kind::Missing)
        {
            throw std::runtime_error(format("Unable to open configuration file '%s': it %s.", file.string(),
                                            util::read_failure_reason(*read.failure))
                                         .text);
        }
        return po::parsed_options(&description);
    }
    std::istringstream in(read.bytes);
    return po::parse_config_file(in, description, true);
}

// The number of threads that the pool keeps free: decimal digits up to the
// limit. Read as a plain unsigned number, "-1" would wrap round to
// 4294967295, and the pool would start threads until the system refused.
class Thread_count_value : public po::typed_value<std::uint32_t>
{
  public:
    static constexpr std::uint32_t maximum = 1024;

    Thread_count_value() : po::typed_value<std::uint32_t>(nullptr) {}

    void xparse(boost::any& value_store, const std::vector<std::string>& tokens) const override
    {
        // The option library's own checks and errors first (a second
        // occurrence, a missing value, a word that is no number).
        po::typed_value<std::uint32_t>::xparse(value_store, tokens);
        const std::string& token = tokens.front();
        const bool digits = token.find_first_not_of("0123456789") == std::string::npos;
        if (!digits || boost::any_cast<std::uint32_t>(value_store) > maximum)
        {
            value_store = boost::any();
            po::error_with_option_name error("the argument ('%value%') for option '%canonical_option%' is "
                                             "invalid: a number of threads from 0 to 1024 is expected");
            error.set_substitute("value", token);
            throw error;
        }
    }
};

void print_parse_error(std::ostream& out, const std::exception& e)
{
    out << format("Error parsing program options: %s", e.what()).text << '\n';
    out.flush();
}

// The first pass: the command line and the configuration file into the
// process-wide map, without the extensions' options, which are not known yet.
void first_pass(int argc, const char* const argv[], const Program_options_context& context)
{
    const po::options_description general = general_options(context.description);
    const po::parsed_options command_line =
        po::command_line_parser(argc, argv).options(general).allow_unregistered().run();
    // The first store wins: the command line over the file. A composing
    // option gets the file's values after the command line's, each once.
    po::store(command_line, context.variables);
    po::store(parse_configuration_file(context.variables, general), context.variables);
}

// A configuration file that is there but is no regular file (a FIFO would
// hold the start, a device fill the memory), also through a link, is passed
// over for config.ini: said once, in the full pass, when the log is set up.
void warn_if_not_regular(const fs::path& given)
{
    std::error_code error;
    const auto status = fs::status(given, error);
    if (!error && fs::exists(status) && !fs::is_regular_file(status))
        KELDO_LOG(Warning,
                  format("Configuration file '%s' is not a regular file; config.ini is read instead.",
                         given.string()));
}

// The full pass with the extensions' options into a map of its own.
std::optional<int> full_pass(int argc, const char* const argv[], const Message_text& organisation,
                             const std::string& banner, const po::options_description& description,
                             po::variables_map& variables, std::ostream& out)
{
    const po::options_description general = general_options(description);
    const po::parsed_options command_line = po::command_line_parser(argc, argv).options(general).run();
    warn_unrecognized(command_line, "command line", out);
    po::store(command_line, variables);
    if (auto status = general_option_action(variables, general, organisation, banner, out))
    {
        return status;
    }
    warn_if_not_regular(configuration_file_path(variables));
    const po::parsed_options file = parse_configuration_file(variables, general);
    warn_unrecognized(file, "configuration file", out);
    po::store(file, variables);
    apply_general_options(variables);
    return std::nullopt;
}
} // namespace

po::options_description general_options(const po::options_description& nested)
{
    po::options_description general("General options", 80, 40);
    const std::string default_configuration =
        util::app::Application_info::instance()->default_configuration_file().string();
    general.add_options()("help", "Display help.")("sdk-version", "Display the version of the Keldo SDK.")(
        "config", po::value<std::string>()->default_value(default_configuration),
        "The configuration file.")("keygen", "Generate an 2048 bit public & private key.")(
        "min-thread-pool-size",
        (new Thread_count_value())
            ->default_value(ext::bst::asio::Io_service_context::default_minimum_free_threads),
        "Minimum number of threads to use.");
    general.add(nested);
    return general;
}

fs::path configuration_file_path(const po::variables_map& variables)
{
    const fs::path path = variables.at("config").as<std::string>();
    util::app::Application_info::instance()->set_configuration_file(path);
    return path;
}

fs::path configuration_file_to_read(const fs::path& path)
{
    static const fs::path fallback = "config.ini";
    return fs::is_regular_file(path) ? path : fallback;
}

void warn_unrecognized(const po::parsed_options& parsed, const std::string& source, std::ostream& out)
{
    const auto tokens = po::collect_unrecognized(parsed.options, po::include_positional);
    if (tokens.empty())
    {
        return;
    }
    std::string joined;
    for (const auto& token : tokens)
    {
        joined += (joined.empty() ? "" : " ") + token;
    }
    out << format("Warning: Urecognized %s options: %s", source, joined).text << '\n';
    out.flush();
}

void apply_general_options(const po::variables_map& variables)
{
    ext::bst::asio::Io_service_context::instance()->set_minimum_free_threads(
        variables["min-thread-pool-size"].as<std::uint32_t>());
}

// Logging is set up from the first pass, before the extensions are searched,
// so that what their search reports (settings files refused) is logged.
void apply_logging_option(const po::variables_map& variables)
{
    if (variables.count("log-to-stdout"))
    {
        log::add_console_sink(std::cout, variables["log-to-stdout"].as<log::Severity>());
    }
}

std::optional<int> general_option_action(const po::variables_map& variables,
                                         const po::options_description& general,
                                         const Message_text& organisation, const std::string& banner,
                                         std::ostream& out)
{
    if (variables.count("help"))
    {
        out << banner << "\n\n" << organisation.text << "\n\n" << general << '\n';
        out.flush();
        return 0;
    }
    if (variables.count("sdk-version"))
    {
        const Sdk_version& version = sdk_version();
        out << format("This program is based on the Keldo SDK, %s version %s.%s.%s.\n\nBranch %s, commit %s, "
                      "%s.\n",
                      system_version_table().display_text(System_version::System_v2_dusty_delta),
                      std::to_string(version.major), std::to_string(version.minor),
                      std::to_string(version.patch), build_branch(), build_commit_id_short(),
                      commit_time_text(build_commit_time()))
                   .text;
        out.flush();
        return 0;
    }
    if (variables.count("keygen"))
    {
        const auto [public_key, private_key] = util::generate_rsa_key_pair();
        out << public_key->pem << '\n' << private_key->pem << '\n';
        out.flush();
        return 0;
    }
    return std::nullopt;
}

std::optional<int> process_program_options(int argc, const char* const argv[],
                                           const Message_text& organisation, const std::string& banner)
{
    const auto extensions = xtn::man::Extension_manager::instance();
    return process_program_options(argc, argv, organisation, banner,
                                   {util::process_wide_option_description(),
                                    util::process_wide_variables_map(), *extensions, std::cout});
}

std::optional<int> process_program_options(int argc, const char* const argv[],
                                           const Message_text& organisation, const std::string& banner,
                                           const Program_options_context& context)
{
    try
    {
        first_pass(argc, argv, context);
    }
    catch (const std::exception& e)
    {
        print_parse_error(context.out, e);
        return 1;
    }

    apply_logging_option(context.variables);
    context.extensions.load_extensions(context.variables);
    context.extensions.connect_unload(&xtn::man::reset_credentials_on_unload);
    xtn::man::Setter_bundle(context.extensions.extensions()).install();
    const xtn::man::Program_options_manager extension_options(context.extensions.extensions());
    po::options_description description = context.description;
    extension_options.add_options(description);

    po::variables_map variables;
    try
    {
        if (auto status = full_pass(argc, argv, organisation, banner, description, variables, context.out))
        {
            return status;
        }
    }
    catch (const std::exception& e)
    {
        print_parse_error(context.out, e);
        return 1;
    }

    if (auto status = context.extensions.process(variables, context.out))
    {
        return status;
    }
    return extension_options.process(variables);
}

} // namespace keldo::app
