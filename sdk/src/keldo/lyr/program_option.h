// How the message layer's nodes declare and read their program options: one
// record per option that knows its key, default and description, adds itself
// to an option group under the prefix "v2-" and reads its value back from the
// parsed options.
#pragma once

#include "keldo/log/severity.h"
#include "keldo/po/enable_option.h"
#include "keldo/util/time_duration_validators.h"
#include "keldo/util/zmq_uri_validator.h"

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace keldo::lyr
{

// "v2-": the prefix of every option of the message layer.
const std::string& system_v2_option_prefix();

// An option group and the prefix under which options are added to it.
class Option_registrar
{
  public:
    explicit Option_registrar(boost::program_options::options_description& group,
                              std::string prefix = system_v2_option_prefix())
        : group_(&group), prefix_(std::move(prefix))
    {
    }

    boost::program_options::options_description& group() const { return *group_; }
    const std::string& prefix() const { return prefix_; }

  private:
    boost::program_options::options_description* group_;
    std::string prefix_;
};

// Kinds of value, by the record's value type:
//   bool                      a flag, declared without value and read from its text
//   std::string               a text
//   std::filesystem::path     a path (held as text by the option parser)
//   std::vector<std::string>  a list of several tokens, never with a default
//   po::Enable_option         on/off
//   log::Severity             a severity
//   util::Nonnegative_time_duration, util::Positive_time_duration
//   util::Zmq_uri             a ZeroMQ address, checked while it is parsed
template <typename T> class Program_option
{
  public:
    using value_type = T;

    // An option with a default; on/off and severity descriptions are
    // extended by their value lines.
    Program_option(std::string key, T default_value, std::string description);
    // An option without default: absent unless given.
    Program_option(std::string key, std::string description);

    // Adds prefix + key with the description and the kind's value to the group.
    void add_to(const Option_registrar& registrar) const;

    // Takes prefix + key from the parsed values; an option that is absent (or
    // only defaulted) keeps the default and counts as not given.
    void read(const boost::program_options::variables_map& variables,
              const std::string& prefix = system_v2_option_prefix());

    const std::string& key() const { return key_; }
    const T& value() const { return value_; }
    const std::string& description() const { return description_; }
    bool has_default() const { return !no_default_; }
    bool given() const { return given_; }

  private:
    std::string key_;
    T value_;
    std::string description_;
    bool no_default_;
    bool given_ = false;
};

extern template class Program_option<bool>;
extern template class Program_option<std::string>;
extern template class Program_option<std::filesystem::path>;
extern template class Program_option<std::vector<std::string>>;
extern template class Program_option<po::Enable_option>;
extern template class Program_option<log::Severity>;
extern template class Program_option<util::Nonnegative_time_duration>;
extern template class Program_option<util::Positive_time_duration>;
extern template class Program_option<util::Zmq_uri>;

// The truth of a flag's or boolean's text: empty or "true" true, "false"
// false, anything else false after a Warning naming the option.
bool flag_from_text(const std::string& text, const std::string& option_name);

} // namespace keldo::lyr
