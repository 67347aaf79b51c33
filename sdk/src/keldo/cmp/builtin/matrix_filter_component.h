// Cuts a window of rows and columns out of the value matrix of the sensors of
// a name, optionally only the one at a position in the message.
#pragma once

#include "keldo/cmp/builtin/builtin_frame.h"
#include "keldo/cmp/other_component.h"

#include <cstdint>
#include <optional>
#include <string>

namespace keldo::cmp::builtin
{

class Matrix_filter_component : public Other_component
{
  public:
    explicit Matrix_filter_component(const Property_id_to_value_map* values = nullptr);
    ~Matrix_filter_component() override;

    static const Component_info& component_info();
    const Component_info& get_component_info() const override { return component_info(); }

    static const std::string sensor_name_key;
    static const std::string sensor_index_key;
    static const std::string row_start_key;
    static const std::string row_end_key;
    static const std::string column_start_key;
    static const std::string column_end_key;

    // Start indices inclusive, end indices exclusive.
    struct Window
    {
        std::uint32_t row_start = 0;
        std::uint32_t row_end = 1;
        std::uint32_t column_start = 0;
        std::uint32_t column_end = 1;
    };

  protected:
    // False, with its Error line, when an end lies before its start.
    bool initialize(const Component_context& context) override;
    bool start() override;
    bool process_message(const std::string& input_pipe_id, const Input_message& message,
                         const Delivery_record& record) override;

  private:
    std::string sensor_name_;
    std::optional<std::int32_t> sensor_index_;
    Window window_;
    First_time_flag first_selection_;
};

} // namespace keldo::cmp::builtin
