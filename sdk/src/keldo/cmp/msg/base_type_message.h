// Messages that carry a BaseType container: without a lock, or behind a
// reader/writer lock so that components may change it in place.
#pragma once

#include "keldo/cmp/message.h"
#include "keldo/reader_writer_safe.h"

#include <memory>

namespace keldo::pb::container::v1
{
class BaseType;
}

namespace keldo::cmp::msg
{

using Base_type = keldo::pb::container::v1::BaseType;
using Base_type_safe = keldo::Reader_writer_safe<Base_type>;

class Base_type_message : public Message
{
  public:
    explicit Base_type_message(std::shared_ptr<Base_type> base_type) : base_type_(std::move(base_type)) {}

    const std::string& get_type() const override { return message_type::base_type(); }
    const std::shared_ptr<Base_type>& get_base_type() const { return base_type_; }

  private:
    std::shared_ptr<Base_type> base_type_;
};

class Base_type_safe_message : public Message
{
  public:
    // A null pointer throws keldo::Invalid_pointer.
    explicit Base_type_safe_message(std::shared_ptr<Base_type_safe> base_type);

    const std::string& get_type() const override { return message_type::base_type_safe(); }
    // Read through a reader access, change through a writer access. Never null.
    const std::shared_ptr<Base_type_safe>& get_base_type_safe() const { return base_type_; }

  private:
    std::shared_ptr<Base_type_safe> base_type_;
};

} // namespace keldo::cmp::msg
