// Any JSON text read into a control message either fills it or fails with a
// conversion error; a message that was filled writes back to JSON that reads
// into an equal message.
//
// jansson is not instrumented, so the fuzzer cannot learn JSON from coverage;
// most inputs are therefore read as a sequence of tokens (brackets,
// separators, the schemas' member names and enum names, typical values) that
// spell JSON, the rest as raw text.
#include "keldo/ext/jsn/protobuf_json.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/message_differencer.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

namespace v1 = keldo::pb::controlmessages::v1;
using google::protobuf::Descriptor;

std::unique_ptr<google::protobuf::Message> target(std::uint8_t selector)
{
    switch (selector % 3)
    {
    case 0:
        return std::make_unique<v1::MessageBase>();
    case 1:
        return std::make_unique<v1::Pipeline>();
    default:
        return std::make_unique<v1::discovery::DiscoveredSystemMessage>();
    }
}

void collect_names(const Descriptor* descriptor, std::set<const Descriptor*>& seen,
                   std::set<std::string>& tokens)
{
    if (!descriptor || !seen.insert(descriptor).second)
        return;
    std::vector<const google::protobuf::FieldDescriptor*> fields;
    for (int i = 0; i < descriptor->field_count(); ++i)
        fields.push_back(descriptor->field(i));
    std::vector<const google::protobuf::FieldDescriptor*> extensions;
    descriptor->file()->pool()->FindAllExtensions(descriptor, &extensions);
    for (const auto* extension : extensions)
        fields.push_back(extension);
    for (const auto* field : fields)
    {
        tokens.insert("\"" + (field->is_extension() ? field->full_name() : field->name()) + "\":");
        if (const auto* type = field->enum_type())
            for (int i = 0; i < type->value_count(); ++i)
                tokens.insert("\"" + type->value(i)->name() + "\"");
        collect_names(field->message_type(), seen, tokens);
    }
}

const std::vector<std::string>& tokens()
{
    static const std::vector<std::string> all = []
    {
        std::set<std::string> names{"{",
                                    "}",
                                    "[",
                                    "]",
                                    ",",
                                    "0",
                                    "-1",
                                    "79",
                                    "1.5",
                                    "1e308",
                                    "true",
                                    "false",
                                    "null",
                                    "\"\"",
                                    "\"AAH/\"",
                                    "\"abc\"",
                                    "\"=\"",
                                    "\"é\"",
                                    "18446744073709551615",
                                    "-9223372036854775808"};
        std::set<const Descriptor*> seen;
        for (std::uint8_t i = 0; i < 3; ++i)
            collect_names(target(i)->GetDescriptor(), seen, names);
        return std::vector<std::string>(names.begin(), names.end());
    }();
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const bool strict = (data[0] & 0x80) != 0;
    std::string text;
    if (data[0] & 0x40)
        text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    else
        for (std::size_t i = 1; i < size; ++i)
            text += tokens()[data[i] % tokens().size()];

    auto message = target(data[0]);
    try
    {
        keldo::ext::jsn::json_to_message(*message, text.data(), text.size(), strict);
    }
    catch (const std::runtime_error&)
    {
        // j2pb_error and the base64 errors: the outside text was refused.
        return 0;
    }
    const std::string written = keldo::ext::jsn::message_to_json(*message);
    auto again = target(data[0]);
    keldo::ext::jsn::json_to_message(*again, written.data(), written.size(), true);
    if (!google::protobuf::util::MessageDifferencer::Equals(*message, *again))
        std::abort();
    return 0;
}
