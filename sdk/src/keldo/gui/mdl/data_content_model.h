// The table behind the system configuration dialog: the text documents that
// the connected service stores for the user, read-only JSON views of its
// output and system catalogs, and the GUI's own presentation settings, each
// editable where it may be changed and saved through persist().
#pragma once

#include "keldo/gui/pb/message_wrapper.h"
#include "keldo/pb/controlmessages/v1/DataContent.pb.h"
#include "keldo/pb/controlmessages/v1/OutputCatalog.pb.h"
#include "keldo/pb/controlmessages/v1/SystemCatalog.pb.h"

#include <boost/property_tree/ptree.hpp>

#include <QAbstractTableModel>
#include <QIcon>

#include <optional>
#include <string>
#include <vector>

namespace keldo::gui::mdl
{

namespace data_content_role
{
enum : int
{
    id = Qt::UserRole + 1,
    type,
    path,
    value,
    edited,
    read_only,
    content_type,
};
} // namespace data_content_role

struct Data_content_entry
{
    // The stored content's Id (its path on the service), a catalog's message
    // type name, or "presentation_settings.json".
    std::string id;
    QString name;
    // Stored content only.
    std::optional<keldo::pb::controlmessages::v1::DataContent> content;
    QString received_value;
    QString value;
    bool edited = false;
    bool editable = false;
    // "text/plain" or "application/json".
    QString content_type;
};

class Data_content_model : public QAbstractTableModel
{
    Q_OBJECT
    Q_PROPERTY(bool loading READ loading WRITE set_loading NOTIFY loadingChanged)

  public:
    using Data_content = keldo::pb::controlmessages::v1::DataContent;
    using Output_catalog = keldo::pb::controlmessages::v1::OutputCatalog;
    using System_catalog = keldo::pb::controlmessages::v1::SystemCatalog;
    using Settings = boost::property_tree::ptree;

    static const std::string& presentation_settings_id();

    explicit Data_content_model(QObject* parent = nullptr);
    ~Data_content_model() override;

    // The row of the same Id takes the received text; content of a new Id
    // gets a row of its own.
    void add_or_update_content(const Data_content& content);
    void set_output_catalog(const Output_catalog& catalog);
    void set_system_catalog(const System_catalog& catalog);
    // Adds or refreshes the "presentation_settings.json" row; a tree that
    // cannot be written as JSON changes nothing (reported on standard output).
    void add_presentation_settings(const Settings& settings);
    // Parses the row's text as JSON into the tree, replacing its content.
    // False when it does not parse (the tree stays as it was; the parser's
    // text goes to error when given) or when the row does not exist.
    bool read_presentation_settings(int row, Settings& settings, std::string* error = nullptr) const;
    bool is_presentation_settings(int row) const;
    // Empties the model.
    void reset_model();

    const std::vector<Data_content_entry>& entries() const { return entries_; }
    keldo::gui::pb::System_catalog_wrapper& system_catalog() { return system_catalog_; }

    bool loading() const { return loading_; }
    void set_loading(bool loading);

    Q_INVOKABLE void discard_changes();

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

  signals:
    void self_system_detected();
    void persist();
    void systemCatalogChanged();
    void loadingChanged();

  protected slots:
    void resetInternalData();

  private:
    int row_of(const std::string& id) const;
    int content_row_of(const std::string& id) const;
    void clear_loading();
    void set_catalog(const google::protobuf::Message& catalog, const std::string& id, const QString& name);
    void update_presentation_settings(const Settings& settings);
    bool set_text(const QModelIndex& index, const QString& text);
    QVariant read(const Data_content_entry& entry, int column, int role) const;

    std::vector<Data_content_entry> entries_;
    QIcon edited_icon_;
    QIcon plain_icon_;
    keldo::gui::pb::System_catalog_wrapper system_catalog_;
    bool loading_ = false;
};

} // namespace keldo::gui::mdl
