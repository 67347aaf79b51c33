// One data item that travels between transformers: a container message
// behind its reader/writer lock, with the kind, index and text that tell the
// receiver which part of it is meant.
#pragma once

#include "keldo/cmp/msg/base_type_message.h"

#include <memory>
#include <string>

namespace keldo::tsf
{

// The lockable holder of a container message, as messages carry it.
using Data_container = cmp::msg::Base_type_safe;

struct Data
{
    // The kind of a whole container.
    static constexpr int base_type_kind = 0;

    int kind = base_type_kind;
    std::shared_ptr<Data_container> container;
    // -1 when not used.
    int index = -1;
    // Empty when not used.
    std::string text;

    // The container under its shared lock; without a container throws
    // std::system_error (operation not permitted), as locking no mutex does.
    Data_container::reader_type read() const;
};

// A whole container as a new data item of kind 0.
std::shared_ptr<Data> make_base_type_data(std::shared_ptr<cmp::msg::Base_type> base_type);

} // namespace keldo::tsf
