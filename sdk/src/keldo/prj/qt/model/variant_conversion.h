// How the model objects take values out of QVariants from QML.
#pragma once

#include <QVariant>

namespace keldo::prj::qt::model::detail
{

template <typename T> bool holds_or_converts(const QVariant& v)
{
    const int id = qMetaTypeId<T>();
    return v.userType() == id || v.canConvert(id);
}

// The held value, else the converted one, else fallback.
template <typename T> T value_or(const QVariant& v, T fallback)
{
    if (v.userType() == qMetaTypeId<T>())
    {
        return v.value<T>();
    }
    QVariant copy = v;
    return copy.convert(qMetaTypeId<T>()) ? copy.value<T>() : fallback;
}

} // namespace keldo::prj::qt::model::detail
