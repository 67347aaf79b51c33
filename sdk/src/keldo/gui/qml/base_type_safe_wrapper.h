// A container message that a presentation source delivered to QML, read
// only: the wrapper holds the message's read lock while it lives.
#pragma once

#include "keldo/cmp/msg/base_type_message.h"
#include "keldo/gui/pb/message_wrapper.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

namespace keldo::gui::qml
{

class Base_type_safe_wrapper : public keldo::gui::pb::Safe_message_wrapper<keldo::cmp::msg::Base_type_safe>
{
    Q_OBJECT

  public:
    using Safe_message_wrapper::Safe_message_wrapper;
};

} // namespace keldo::gui::qml
