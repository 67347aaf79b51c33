// The service program's options: the general options, the two passes over the
// command line and the configuration file with the extensions loaded between
// them, and the general options' actions that end the program.
#pragma once

#include "keldo/message_text.h"

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/parsers.hpp>
#include <boost/program_options/variables_map.hpp>

#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>

namespace keldo::xtn::man
{
class Extension_manager;
}

namespace keldo::app
{

// Parses and applies the options; an exit status ends the program with it.
// Loads the extensions through the extension manager singleton, stores the
// first pass into the process-wide variables map and prints to standard output.
std::optional<int> process_program_options(int argc, const char* const argv[],
                                           const Message_text& organisation, const std::string& banner);

// Where process_program_options reads and writes; for running it against
// other objects than the process-wide ones.
struct Program_options_context
{
    // Every module's options; the extensions' groups are added to a copy.
    const boost::program_options::options_description& description;
    // Receives the first pass.
    boost::program_options::variables_map& variables;
    xtn::man::Extension_manager& extensions;
    std::ostream& out;
};

std::optional<int> process_program_options(int argc, const char* const argv[],
                                           const Message_text& organisation, const std::string& banner,
                                           const Program_options_context& context);

// The group "General options" with the given description nested after its own options.
boost::program_options::options_description
general_options(const boost::program_options::options_description& nested);

// The value of `config` (std::out_of_range when absent), also recorded as the
// application info's configuration file.
std::filesystem::path configuration_file_path(const boost::program_options::variables_map& variables);

// The path when it names a regular file, else "config.ini" in the working directory.
std::filesystem::path configuration_file_to_read(const std::filesystem::path& path);

// Prints "Warning: Urecognized <source> options: <tokens>" for the options that
// no description knows and for positional words.
void warn_unrecognized(const boost::program_options::parsed_options& parsed, const std::string& source,
                       std::ostream& out);

// `min-thread-pool-size` into the shared thread pool.
void apply_general_options(const boost::program_options::variables_map& variables);

// `log-to-stdout` as the console sink; applied from the first pass, before
// the extensions are searched.
void apply_logging_option(const boost::program_options::variables_map& variables);

// `help`, `sdk-version` or `keygen`, the first present, printed with exit status 0.
std::optional<int> general_option_action(const boost::program_options::variables_map& variables,
                                         const boost::program_options::options_description& general,
                                         const Message_text& organisation, const std::string& banner,
                                         std::ostream& out);

} // namespace keldo::app
