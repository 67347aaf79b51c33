// Required_element_missing of the ONVIF schema namespaces tt and tptz, and the
// check that raises it.
#pragma once

#include "keldo/ext/gsoap/data/required_element_missing.h"

#pragma GCC visibility push(default)

namespace keldo::ext::gsoap::onvif::data::tt
{
class Required_element_missing : public keldo::ext::gsoap::data::Required_element_missing
{
  public:
    Required_element_missing(const std::string& type, const std::string& element,
                             const std::string& element_type)
        : keldo::ext::gsoap::data::Required_element_missing("keldo::ext::gsoap::onvif::data::tt", type,
                                                            element, element_type)
    {
    }
};

// The element, which must be present (else the exception above).
template <typename T>
const T& required(const T* element, const char* type, const char* name, const char* element_type)
{
    if (!element)
        throw Required_element_missing(type, name, element_type);
    return *element;
}
} // namespace keldo::ext::gsoap::onvif::data::tt

namespace keldo::ext::gsoap::onvif::data::tptz
{
class Required_element_missing : public keldo::ext::gsoap::data::Required_element_missing
{
  public:
    Required_element_missing(const std::string& type, const std::string& element,
                             const std::string& element_type)
        : keldo::ext::gsoap::data::Required_element_missing("keldo::ext::gsoap::onvif::data::tptz", type,
                                                            element, element_type)
    {
    }
};
} // namespace keldo::ext::gsoap::onvif::data::tptz

#pragma GCC visibility pop
