#include "keldo/ext0/qt/qqml_object_list_model.h"

namespace
{
// The base pointer type is a property type of the objects that publish lists.
[[maybe_unused]] const int list_model_pointer_type = qRegisterMetaType<keldo::ext0::qt::QQmlObjectListModelBase*>();
} // namespace
