#include "keldo/ext/qwt/plugin.h"

#include "keldo/ext/qwt/compass_view.h"
#include "keldo/ext/qwt/time_series_view.h"

#include <QtQml>

namespace keldo::ext::qwt
{

void Plugin::registerTypes(const char* uri)
{
    qmlRegisterType<Time_series_view>(uri, 1, 0, "TimeSeriesView");
    qmlRegisterType<Compass_view>(uri, 1, 0, "CompassView");
}

} // namespace keldo::ext::qwt
