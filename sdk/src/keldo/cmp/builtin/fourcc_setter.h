// Stamps a configured FourCC code as the codec tag of one data entry of every
// passing message, in place, and passes the same message on.
#pragma once

#include "keldo/cmp/other_component.h"

#include <cstdint>
#include <string>

namespace keldo::cmp::builtin
{

class Fourcc_setter : public Other_component
{
  public:
    explicit Fourcc_setter(const Property_id_to_value_map* values = nullptr);
    ~Fourcc_setter() override;

    static const Component_info& component_info();
    const Component_info& get_component_info() const override { return component_info(); }

    static const std::string data_index_key;
    static const std::string fourcc_key;

    std::int32_t fourcc_code() const { return fourcc_code_; }

  protected:
    // False for a code text that is not exactly four bytes long.
    bool initialize(const Component_context& context) override;
    bool process_message_exclusive(const std::string& input_pipe_id, const Input_message& message,
                                   const Delivery_record& record) override;

  private:
    std::int32_t data_index_ = 0;
    std::string fourcc_text_;
    std::int32_t fourcc_code_ = 0;
};

} // namespace keldo::cmp::builtin
