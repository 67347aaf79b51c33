/*
 * Turns log messages into rows of a source model, presents them through a sorting severity filter,
 * and signals when that filter inserts rows.
 */
#include "notification_controller.h"

namespace keldo::test::qt
{

Notification_controller::Notification_controller(QObject* parent) : QObject(parent)
{
    proxy_.setSourceModel(&model_);
    proxy_.setDynamicSortFilter(true);
    proxy_.sort(0, Qt::DescendingOrder);
    // The proxy is watched, not the model, so a row it hides raises no signal.
    connect(&proxy_, &QAbstractItemModel::rowsInserted, this, [this] { emit notification(0); });
}

void Notification_controller::setMinimumSeverityLevel(const QString& storage_text)
{
    proxy_.set_minimum_severity(storage_text.toStdString());
}

void Notification_controller::clearNotifications()
{
    proxy_.removeRows(0, proxy_.rowCount());
}

void Notification_controller::addNotification(const QString& text, int severity, int multiplicity)
{
    gui::mdl::Notification_model::Log_message message;
    message.set_message(text.toStdString());
    message.set_severity(static_cast<gui::mdl::Notification_model::Log_message::Severity>(severity));
    // Zero or less leaves the field unset; cast to unsigned, -1 would become 4294967295.
    if (multiplicity > 0)
        message.set_multiplicity(static_cast<std::uint32_t>(multiplicity));
    model_.add_notification(message);
}

} // namespace keldo::test::qt
