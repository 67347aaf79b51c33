// "Base_type" of the GUI's QML scenes: a container message that scripts
// fill field by field and hand to a sink. A new one holds a fresh, empty
// message; giving it to a sink takes the message out, as clear() does.
#pragma once

#include "keldo/gui/pb/message_wrapper.h"
#include "keldo/pb/container/v1/BaseType.pb.h"

namespace keldo::gui::qml
{

class Base_type_wrapper : public keldo::gui::pb::Message_wrapper<keldo::pb::container::v1::BaseType>
{
    Q_OBJECT

  public:
    using Message_wrapper::Message_wrapper;
};

} // namespace keldo::gui::qml
