// What the notification views need of the main window: the notification
// model behind a severity filter, newest first, a signal for each new row
// and the two invokables of the pop-up.
#pragma once

#include "keldo/gui/info/severity_filter_proxy_model.h"
#include "keldo/gui/mdl/notification_model.h"

#include <QObject>

namespace keldo::test::qt
{

class Notification_controller : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* notifications READ notifications CONSTANT)

  public:
    explicit Notification_controller(QObject* parent = nullptr);

    QObject* notifications() { return &proxy_; }

    Q_INVOKABLE void setMinimumSeverityLevel(const QString& storage_text);
    Q_INVOKABLE void clearNotifications();
    // For the tests: adds a log message of the severity (storage text).
    Q_INVOKABLE void addNotification(const QString& text, int severity, int multiplicity);

  signals:
    void notification(int row);

  private:
    gui::mdl::Notification_model model_;
    gui::info::Severity_filter_proxy_model proxy_;
};

} // namespace keldo::test::qt
