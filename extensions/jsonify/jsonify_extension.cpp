#include "jsonify_extension.h"

#include "recording_reader.h"

#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/pb/protobuf_extensions.h"
#include "keldo/util/json_text.h"
#include "keldo/util/quoted_path.h"
#include "keldo/util/regular_file.h"
#include "keldo/xtn/capability_names.h"
#include "keldo/xtn/extension_export.h"

#include <boost/lexical_cast.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

namespace keldo::xtn::jsonify
{

namespace
{
namespace fs = std::filesystem;
namespace po = boost::program_options;

fs::path stem_of(const fs::path& path)
{
    return fs::path(path).replace_extension();
}

void print_counts(std::ostream& out, const Export_counts& counts)
{
    out << "\n\nEntries exported:\n valid: " << counts.valid << "\n invalid: " << counts.invalid << "\n\n"
        << std::endl;
}

void print_missing(std::ostream& out, const std::string& option, const std::string& named)
{
    out << "\n\n Error: " << std::endl;
    out << option << ": the file: " << named << " does not exist.\n\n" << std::endl;
}

// The export's file, written in pieces. A link where the file should be is
// replaced by the file, never followed: the export writes into no other file.
// A FIFO, device or folder there is written into neither.
class Output_file
{
  public:
    explicit Output_file(const fs::path& path)
    {
        descriptor_ = util::open_regular_file(path, util::Regular_file_access::Write,
                                              util::no_file_size_bound, util::Regular_file_link::Replace)
                          .release();
        failed_ = descriptor_ < 0;
    }
    ~Output_file() { close(); }
    Output_file(const Output_file&) = delete;
    Output_file& operator=(const Output_file&) = delete;

    Output_file& operator<<(std::string_view text)
    {
        buffer_.append(text);
        if (buffer_.size() >= 1 << 20)
            flush();
        return *this;
    }

    // False when any byte did not reach the file.
    bool close()
    {
        flush();
        if (descriptor_ >= 0 && ::close(descriptor_) != 0)
            failed_ = true;
        descriptor_ = -1;
        return !failed_;
    }

  private:
    void flush()
    {
        std::string_view rest = buffer_;
        while (!rest.empty() && !failed_)
        {
            const ssize_t written = ::write(descriptor_, rest.data(), rest.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                failed_ = true;
            else
                rest.remove_prefix(static_cast<std::size_t>(written));
        }
        buffer_.clear();
    }

    int descriptor_ = -1;
    std::string buffer_;
    bool failed_ = false;
};
} // namespace

Export_counts export_recording(const fs::path& path, std::ostream& out)
{
    keldo::pb::ensure_protobuf_extensions_linked();
    Export_counts counts;
    const fs::path output_path = fs::path(path).replace_extension(".json");
    std::unique_ptr<Output_file> output;
    try
    {
        Recording_reader reader(stem_of(path));
        for (const auto& refusal : reader.refusals())
            out << refusal << std::endl;
        const auto& entries = reader.entries();
        output = std::make_unique<Output_file>(output_path);
        *output << "[";
        bool first = true;
        for (const auto& entry : entries)
        {
            const auto message = reader.message(*entry);
            std::string text;
            if (message)
                text = ext::jsn::message_to_json_or_empty(*message);
            if (text.empty())
            {
                ++counts.invalid;
                continue;
            }
            ++counts.valid;
            if (!first)
                *output << ",";
            first = false;
            *output << text;
        }
        *output << "]";
    }
    catch (const std::exception& e)
    {
        out << e.what() << std::endl;
    }
    counts.written = !output || output->close();
    print_counts(out, counts);
    return counts;
}

void inspect_recording(const fs::path& path, std::int64_t count, std::ostream& out)
{
    keldo::pb::ensure_protobuf_extensions_linked();
    try
    {
        Recording_reader reader(stem_of(path));
        for (const auto& refusal : reader.refusals())
            out << refusal << std::endl;
        const auto& entries = reader.entries();
        for (std::uint64_t i = 0; i < entries.size(); ++i)
        {
            const auto message = reader.message(*entries[i]);
            const std::string text = message ? ext::jsn::message_to_json_or_empty(*message) : std::string();
            out << "[" << i << "]\n";
            out << keldo::util::read_json_value(text).dump(4) << std::endl;
            if (!(i + 1 < static_cast<std::uint64_t>(count)))
                break;
        }
    }
    catch (const std::exception& e)
    {
        out << e.what() << std::endl;
    }
}

Jsonify_extension::Jsonify_extension()
{
    add_capability(cap::names::program_options());
}

void Jsonify_extension::set_singletons(const Extension_singletons& singletons)
{
    adopt_singletons(singletons);
}

std::string Jsonify_extension::name() const
{
    return "keldo::xtn::jsonify::Jsonify_extension";
}

void Jsonify_extension::set_settings(const boost::property_tree::ptree&) {}

po::options_description Jsonify_extension::options_description()
{
    po::options_description group("Jsonify", 80, 40);
    group.add_options()(
        "json-export", po::value<std::string>(),
        "Exports the keldo container format (*.idx/*.dat) to a json formatted file. --json-export "
        "filename");
    group.add_options()("json-inspect", po::value<std::vector<std::string>>()->multitoken(),
                        "Inspects the frist n (default=2) items in keldo container format (*.idx/*.dat). "
                        "--json-inspect filename n");
    return group;
}

std::optional<int> Jsonify_extension::process(const po::variables_map& variables)
{
    if (variables.count("json-export"))
    {
        const auto named = variables["json-export"].as<std::string>();
        if (!fs::exists(named))
        {
            print_missing(std::cout, "json-export", named);
            return -1;
        }
        if (!export_recording(named, std::cout).written)
        {
            // Counts that no file holds would read as a finished export.
            std::cout << "json-export: could not write the file: "
                      << fs::path(named).replace_extension(".json").string() << std::endl;
            return -1;
        }
        return 0;
    }
    if (variables.count("json-inspect"))
    {
        const auto values = variables["json-inspect"].as<std::vector<std::string>>();
        if (values.empty())
            return 0;
        std::int64_t count = 2;
        try
        {
            if (values.size() > 1 && !values[1].empty())
                count = boost::lexical_cast<std::int64_t>(values[1]);
        }
        catch (const boost::bad_lexical_cast& e)
        {
            std::cout << "json-inspect: the count " << values[1] << " is not a number: " << e.what()
                      << std::endl;
            return -1;
        }
        if (!fs::exists(values[0]))
        {
            print_missing(std::cout, "json-inspect", util::quoted_path(values[0]));
            return -1;
        }
        inspect_recording(values[0], count, std::cout);
        return 0;
    }
    return std::nullopt;
}

} // namespace keldo::xtn::jsonify

KELDO_EXTENSION(keldo::xtn::jsonify::Jsonify_extension)
