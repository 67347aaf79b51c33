// Standard types that the GUI's signals carry through queued connections
// and QVariant; std::vector of them is then a sequential container that
// QML and QVariant can walk once registered (qRegisterMetaType).
#pragma once

#include <QMetaType>

#include <string>

Q_DECLARE_METATYPE(std::string)
