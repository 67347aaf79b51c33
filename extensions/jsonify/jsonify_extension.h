// The jsonify extension: the command-line tools json-export (a whole
// recording into one JSON array beside it) and json-inspect (the first
// entries of a recording, indented, on standard output).
#pragma once

#include "keldo/xtn/cap/po/extension_with_program_options.h"
#include "keldo/xtn/extension.h"

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>

namespace keldo::xtn::jsonify
{

struct Export_counts
{
    std::uint64_t valid = 0;
    std::uint64_t invalid = 0;
    // Whether the output file was written completely.
    bool written = true;
};

// Writes the recording of the path's stem to the path with ".json" in place
// of its extension and prints the counts; an exception's text is printed
// and the counts reached so far with it.
Export_counts export_recording(const std::filesystem::path& path, std::ostream& out);

// Prints entries 0, 1, ... of the recording, indented by four spaces, and
// stops after entry i when i + 1 is not below count (as unsigned numbers).
void inspect_recording(const std::filesystem::path& path, std::int64_t count, std::ostream& out);

class Jsonify_extension final : public Extension, public cap::po::Extension_with_program_options
{
  public:
    Jsonify_extension();

    void set_singletons(const Extension_singletons& singletons) override;
    std::string name() const override;
    void set_settings(const boost::property_tree::ptree& settings) override;

    boost::program_options::options_description options_description() override;
    // json-export runs when given (also beside json-inspect); a missing file
    // or an output that cannot be written gives -1.
    std::optional<int> process(const boost::program_options::variables_map& variables) override;
};

} // namespace keldo::xtn::jsonify
