// The QML module of the sensor pane's gauges: "TimeSeriesView" and
// "CompassView", version 1.0, under the URI it is given ("corvane.ext.qwt").
#pragma once

#include <QQmlExtensionPlugin>

namespace keldo::ext::qwt
{

class Plugin : public QQmlExtensionPlugin
{
    Q_OBJECT

  public:
    void registerTypes(const char* uri) override;
};

} // namespace keldo::ext::qwt
