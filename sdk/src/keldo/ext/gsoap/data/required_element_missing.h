// The exception of a received value that lacks an element its schema type
// requires; one subclass per schema namespace names the category.
#pragma once

#include "keldo/exception.h"

#include <string>

#pragma GCC visibility push(default)

namespace keldo::ext::gsoap::data
{

// "XML schema type '<type>': Required element '<element>' of XML schema type
// '<element type>' missing."
class Required_element_missing : public keldo::Exception
{
  protected:
    Required_element_missing(std::string category, const std::string& type, const std::string& element,
                             const std::string& element_type);
};

} // namespace keldo::ext::gsoap::data

#pragma GCC visibility pop
