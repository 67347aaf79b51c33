#include "keldo/lyr/prs/document.h"

#include <boost/property_tree/json_parser.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <sstream>

namespace keldo::lyr::prs
{

Document new_document()
{
    auto document = std::make_shared<Reader_writer_safe<Document_tree>>();
    document->write()->add("ids.id", boost::uuids::to_string(boost::uuids::random_generator()()));
    return document;
}

bool traced(const Document& document)
{
    return static_cast<bool>(document->read()->get_child_optional("trace.entry"));
}

void trace(const Document& document, const std::string& name)
{
    document->write()->add("trace.entry", name);
}

std::string to_json(const Document& document, bool pretty)
{
    std::ostringstream out;
    boost::property_tree::write_json(out, document->read().get(), pretty);
    return out.str();
}

} // namespace keldo::lyr::prs
