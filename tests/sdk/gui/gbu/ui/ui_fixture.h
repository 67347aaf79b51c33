// Properties as the panel's tests need them, and a way to act inside a
// modal dialog while it runs.
#pragma once

#include "keldo/cmp/pb/property_definition.h"

#include "../gbu_fixture.h"
#include "support/qt/qt_test.h"

#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>

namespace keldo::test::gbu
{

inline std::shared_ptr<keldo::cmp::Property> property(const Property_spec& spec)
{
    const auto d = description("t::P", {spec});
    return std::shared_ptr<keldo::cmp::Property>(
        keldo::cmp::pb::property_from_definition(d.supportedproperties(0)));
}

// Once the dialog shows (it runs modally), act runs on it; act must end it.
inline void when_shown(QDialog* dialog, std::function<void(QDialog*)> act)
{
    auto* timer = new QTimer(dialog);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, dialog,
                     [timer, dialog, act]
                     {
                         if (!dialog->isVisible())
                             return;
                         timer->stop();
                         timer->deleteLater();
                         act(dialog);
                     });
    timer->start();
}

} // namespace keldo::test::gbu
