/*
 * Builds the message of a missing schema element from three names and hands it with the category
 * to the base exception.
 */
#include "keldo/ext/gsoap/data/required_element_missing.h"

namespace keldo::ext::gsoap::data
{

// The category is moved on; the names are only read while the text is joined.
Required_element_missing::Required_element_missing(std::string category, const std::string& type,
                                                   const std::string& element,
                                                   const std::string& element_type)
    : keldo::Exception(std::move(category),
                       keldo::Message_text("XML schema type '" + type + "': Required element '" + element +
                                               "' of XML schema type '" + element_type + "' missing.",
                                           false))
{
}

} // namespace keldo::ext::gsoap::data
