// The log messages that the connected service publishes, as the GUI's
// notifications: the newest 100, oldest first, with their severity icons.
#pragma once

#include "keldo/pb/controlmessages/v1/Events.pb.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <map>
#include <vector>

namespace keldo::gui::mdl
{

namespace notification_role
{
enum : int
{
    message = Qt::UserRole + 1,
    severity,
    multiplicity,
};
} // namespace notification_role

class Notification_model : public QAbstractTableModel
{
    Q_OBJECT

  public:
    using Log_message = keldo::pb::controlmessages::v1::events::LogMessageEventMessage;

    static constexpr int maximum_rows = 100;

    explicit Notification_model(QObject* parent = nullptr);
    ~Notification_model() override;

    // A message without its text is not added; the oldest row goes when
    // the list holds 100.
    void add_notification(const Log_message& message);
    // Empties the model.
    void reset_model();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    QHash<int, QByteArray> roleNames() const override;

  private:
    QVariant read(const Log_message& message, int row, int column, int role) const;

    std::vector<Log_message> entries_;
    std::map<int, QIcon> severity_icons_;
};

} // namespace keldo::gui::mdl
