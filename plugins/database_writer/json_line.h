// A message as one line of compact JSON in protobuf's published JSON mapping
// with its default options: fields by their JSON names, unset fields left
// out, enumerations by name, 64-bit integers as texts, bytes in base64,
// extensions under "[<full name>]"; texts by the back-ends' one rule
// (keldo/util/stored_text.h), so that every line is valid JSON. (The JSON utilities of Debian's
// libprotobuf 3.21 leave extensions out, which would lose the contents of
// every coordinate and command.)
#pragma once

#include <string>

namespace google::protobuf
{
class Message;
}

namespace keldo::cmp::plg::database_writer
{

// Appends the message's JSON text, without a line end, to the text.
void append_json(const google::protobuf::Message& message, std::string& text);

} // namespace keldo::cmp::plg::database_writer
