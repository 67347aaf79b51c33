// The header texts of the GUI's table models: "H_" or "V_" and the section
// number, for the display role only.
#pragma once

#include <QVariant>

namespace keldo::gui::mdl
{

inline QVariant section_header(int section, Qt::Orientation orientation, int role)
{
    if (role != Qt::DisplayRole)
        return QVariant();
    return (orientation == Qt::Horizontal ? QStringLiteral("H_") : QStringLiteral("V_")) +
           QString::number(section);
}

} // namespace keldo::gui::mdl
