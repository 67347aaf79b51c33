// What the editors' QML tests hold beside the QML: the properties they edit
// and the listing answers of the remote file system.
#pragma once

#include "keldo/gui/cmp/property_entry.h"

#include <QObject>
#include <QStandardItemModel>
#include <QStringList>
#include <QVariantList>

#include <memory>

namespace keldo::test::qt
{

std::shared_ptr<keldo::gui::cmp::Property_entries> editor_properties();

// A stand-in of the remote file system model with its roles ("display",
// "type", "path") and invokables: a folder is listed on demand, when the
// test answers the request that fetchMore made (the real model draws file
// icons, which needs a widgets application that the QML test runner lacks).
class Remote_files : public QStandardItemModel
{
    Q_OBJECT
    Q_PROPERTY(QStringList requested READ requested)

  public:
    explicit Remote_files(QObject* parent = nullptr);

    QStringList requested() const { return requested_; }
    QHash<int, QByteArray> roleNames() const override;
    Q_INVOKABLE bool canFetchMore(const QModelIndex& parent) const override;
    Q_INVOKABLE void fetchMore(const QModelIndex& parent) override;
    Q_INVOKABLE QString getPath(const QModelIndex& index) const;
    // Lists the folder of the path; entries are [type, name] pairs (1 disk,
    // 2 folder, 3 file). Then processingDone.
    Q_INVOKABLE void answer(const QString& path, const QVariantList& entries);

  signals:
    void processingDone();

  private:
    QStandardItem* item_of(const QString& path) const;

    QStringList requested_;
};

} // namespace keldo::test::qt
