/*
 * Makes the items that travel between sources, transformers and sinks, and gives locked read
 * access to their containers. Message and Message_data items go through make_container_item(),
 * which insists on a container, while Buffer items carry only bytes.
 */
#include "keldo/tsf/data.h"

#include "keldo/exception.h"

#include <system_error>

namespace keldo::tsf
{

Data_container::reader_type read_container(const std::shared_ptr<Data_container>& container)
{
    // Checked first because the call below would dereference an empty pointer. A Buffer item has
    // no container, so reading one ends here.
    if (!container)
        throw std::system_error(std::make_error_code(std::errc::operation_not_permitted),
                                "shared_lock::lock: references null mutex");
    return container->read();
}

Data_container::reader_type Data::read() const
{
    return read_container(container);
}

namespace
{

std::shared_ptr<Data> make_container_item(Data::Type type, std::shared_ptr<Data_container> container,
                                          std::int32_t index)
{
    // Refusing an empty holder here makes the error appear where the item is made rather than at a
    // later read.
    if (!container)
        throw Invalid_pointer();
    auto data = std::make_shared<Data>();
    data->type = type;
    data->container = std::move(container);
    data->index = index;
    return data;
}

} // namespace

std::shared_ptr<Data> make_message_item(std::shared_ptr<Data_container> container)
{
    return make_container_item(Data::Type::Message, std::move(container), -1);
}

// The index is stored unchecked; Buffer_transformer::push compares it with the container's size
// when it reads the item.
std::shared_ptr<Data> make_message_data_item(std::shared_ptr<Data_container> container, std::int32_t index)
{
    return make_container_item(Data::Type::Message_data, std::move(container), index);
}

std::shared_ptr<Data> make_buffer_item(std::string buffer)
{
    // The container stays empty and the index keeps its default of -1.
    auto data = std::make_shared<Data>();
    data->type = Data::Type::Buffer;
    data->buffer = std::move(buffer);
    return data;
}

std::shared_ptr<Data> make_base_type_data(std::shared_ptr<cmp::msg::Base_type> base_type)
{
    return make_message_item(std::make_shared<Data_container>(std::move(base_type)));
}

} // namespace keldo::tsf
