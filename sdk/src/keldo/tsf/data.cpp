#include "keldo/tsf/data.h"

#include <system_error>

namespace keldo::tsf
{

Data_container::reader_type Data::read() const
{
    if (!container)
        throw std::system_error(std::make_error_code(std::errc::operation_not_permitted),
                                "shared_lock::lock: references null mutex");
    return container->read();
}

std::shared_ptr<Data> make_base_type_data(std::shared_ptr<cmp::msg::Base_type> base_type)
{
    auto data = std::make_shared<Data>();
    data->container = std::make_shared<Data_container>(std::move(base_type));
    return data;
}

} // namespace keldo::tsf
