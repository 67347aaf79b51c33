/*
 * Carries an option through Boost.Program_options and back. add_to() declares prefix + key with a
 * value semantic chosen at compile time from the record's type; after parsing, read() looks up the
 * same name and casts the stored value to the type which that semantic stores. The two therefore
 * have to change together, branch by branch, and must be called with the same prefix.
 */
#include "keldo/lyr/program_option.h"

#include "keldo/log/logger.h"
#include "keldo/log/severity_option.h"

#include <boost/program_options/value_semantic.hpp>

#include <type_traits>

namespace keldo::lyr
{

namespace bpo = boost::program_options;

// Built on the first call, so it is ready even for callers that run during static initialisation.
const std::string& system_v2_option_prefix()
{
    static const std::string prefix = "v2-";
    return prefix;
}

bool flag_from_text(const std::string& text, const std::string& option_name)
{
    if (text.empty() || text == "true")
        return true;
    if (text != "false")
        KELDO_LOG(Warning, format("Unsupported value '%s' for program option '%s'.", text, option_name));
    return false;
}

namespace
{
template <typename T> std::string extended_description(const std::string& description)
{
    if constexpr (std::is_same_v<T, po::Enable_option>)
        return po::enable_option_description(description);
    else if constexpr (std::is_same_v<T, log::Severity>)
        return log::severity_option_description(description);
    else
        return description;
}

// The text that the help shows for a default.
template <typename T> std::string default_text(const T& value)
{
    // The last branch compiles only for types with a value_type and a value(): the two durations
    // and the ZeroMQ address. Flags, texts, paths and lists never get here, because add_to()
    // handles them in branches of their own.
    if constexpr (std::is_same_v<T, po::Enable_option>)
        return po::enable_option_table().storage_text(value);
    else if constexpr (std::is_same_v<T, log::Severity>)
        return log::severity_table().storage_text(value);
    else
        return util::Valid_value_io<typename T::value_type>::text(value.value());
}
} // namespace

template <typename T>
Program_option<T>::Program_option(std::string key, T default_value, std::string description)
    : key_(std::move(key)), value_(std::move(default_value)),
      description_(extended_description<T>(description)), no_default_(false)
{
}

template <typename T>
Program_option<T>::Program_option(std::string key, std::string description)
    : key_(std::move(key)), value_(), description_(extended_description<T>(description)), no_default_(true)
{
}

template <typename T> void Program_option<T>::add_to(const Option_registrar& registrar) const
{
    const std::string name = registrar.prefix() + key_;
    auto adder = registrar.group().add_options();
    if constexpr (std::is_same_v<T, bool>)
    {
        // Boost stores an option declared this way as a std::string, empty when the bare switch is
        // on the command line; read() relies on that.
        adder(name.c_str(), description_.c_str());
    }
    else if constexpr (std::is_same_v<T, std::string>)
    {
        auto* semantic = bpo::value<std::string>();
        if (!no_default_)
            semantic->default_value(value_);
        adder(name.c_str(), semantic, description_.c_str());
    }
    else if constexpr (std::is_same_v<T, std::filesystem::path>)
    {
        // Held as text: a path's own stream extraction would take quotes
        // and stop at the first space.
        auto* semantic = bpo::value<std::string>();
        if (!no_default_)
            semantic->default_value(value_.string());
        adder(name.c_str(), semantic, description_.c_str());
    }
    else if constexpr (std::is_same_v<T, std::vector<std::string>>)
    {
        // One occurrence takes several tokens: "--v2-x a b" gives {"a", "b"}.
        adder(name.c_str(), bpo::value<std::vector<std::string>>()->multitoken(), description_.c_str());
    }
    else
    {
        auto* semantic = bpo::value<T>();
        // The explicit text spares the value type a stream output operator, which Boost would
        // otherwise need to show the default.
        if (!no_default_)
            semantic->default_value(value_, default_text(value_));
        adder(name.c_str(), semantic, description_.c_str());
    }
}

template <typename T>
void Program_option<T>::read(const bpo::variables_map& variables, const std::string& prefix)
{
    const std::string name = prefix + key_;
    const auto found = variables.find(name);
    // A defaulted entry is passed over because value_ has held the default since construction, and
    // taking it would mark the option as given.
    if (found == variables.end() || found->second.empty() || found->second.defaulted())
    {
        if constexpr (std::is_same_v<T, bool>)
            value_ = false;
        return;
    }
    const boost::any& stored = found->second.value();
    if constexpr (std::is_same_v<T, bool>)
    {
        value_ = flag_from_text(boost::any_cast<const std::string&>(stored), name);
        // A flag whose text reads as false looks to given() just like an absent one.
        given_ = value_;
    }
    else if constexpr (std::is_same_v<T, std::filesystem::path>)
    {
        value_ = boost::any_cast<const std::string&>(stored);
        given_ = true;
    }
    else
    {
        // T must be exactly the type declared in add_to(); any other stored type makes any_cast
        // throw boost::bad_any_cast.
        value_ = boost::any_cast<const T&>(stored);
        given_ = true;
    }
}

// The templates are defined in this source only, so a new value type needs a line here and a
// matching extern declaration in the header, or its users fail to link.
template class Program_option<bool>;
template class Program_option<std::string>;
template class Program_option<std::filesystem::path>;
template class Program_option<std::vector<std::string>>;
template class Program_option<po::Enable_option>;
template class Program_option<log::Severity>;
template class Program_option<util::Nonnegative_time_duration>;
template class Program_option<util::Positive_time_duration>;
template class Program_option<util::Zmq_uri>;

} // namespace keldo::lyr
