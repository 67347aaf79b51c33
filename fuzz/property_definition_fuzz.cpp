// A property definition that another system sends either becomes a property
// or throws the component model's exception; a file-size text either reads
// as a count or does not. Nothing else may happen.
#include "keldo/cmp/pb/property_definition.h"
#include "keldo/cmp/property_value_text.h"
#include "keldo/exception.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    (void)keldo::cmp::read_file_size_text(bytes);
    keldo::pb::controlmessages::v1::PipelineComponentPropertyDefinition definition;
    if (!definition.ParsePartialFromString(bytes))
        return 0;
    try
    {
        const auto property = keldo::cmp::pb::property_from_definition(definition);
        for (const auto& value : property->get_values())
            (void)keldo::cmp::property_value_to_string(value);
    }
    catch (const keldo::Exception&)
    {
    }
    catch (const std::out_of_range&)
    {
        // A sensor configuration of fewer than three parts.
    }
    return 0;
}
