// A value that is checked by a validator whenever it is made, and its option
// parsing: a program option of this type refuses an invalid value while the
// command line and the configuration file are read.
#pragma once

#include "keldo/exception.h"

#include <boost/any.hpp>
#include <boost/program_options/errors.hpp>
#include <boost/program_options/value_semantic.hpp>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace keldo::util
{

// The text form of a wrapped type: specialised with static std::string
// text(const T&) and T parse(const std::string&), which throws
// boost::program_options::invalid_option_value for a text that is no T.
template <typename T> struct Valid_value_io;

// Validator: bool check(const T&) that keeps the text of its last refusal in
// message().
template <typename T, typename Validator> class Valid_wrapper
{
  public:
    using value_type = T;
    using validator_type = Validator;

    // Unchecked: the value that T's default constructor makes.
    Valid_wrapper() = default;

    // A value the validator refuses throws keldo::util::Validation_exception
    // with the validator's text.
    explicit Valid_wrapper(T value, Validator validator = Validator())
        : value_(std::move(value)), validator_(std::move(validator))
    {
        if (!validator_.check(value_))
            throw Validation_exception(Message_text(validator_.message(), true));
    }

    const T& value() const { return value_; }
    const Validator& validator() const { return validator_; }

  private:
    T value_{};
    Validator validator_{};
};

template <typename T, typename Validator>
std::ostream& operator<<(std::ostream& out, const Valid_wrapper<T, Validator>& wrapper)
{
    return out << Valid_value_io<T>::text(wrapper.value());
}

// Option parsing: one occurrence per source and exactly one token.
template <typename T, typename Validator>
void validate(boost::any& value, const std::vector<std::string>& tokens, Valid_wrapper<T, Validator>*, int)
{
    boost::program_options::validators::check_first_occurrence(value);
    const std::string& token = boost::program_options::validators::get_single_string(tokens);
    value = Valid_wrapper<T, Validator>(Valid_value_io<T>::parse(token));
}

} // namespace keldo::util
