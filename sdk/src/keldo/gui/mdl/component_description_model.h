// The table model of the component types that the connected system offers,
// one row per description, and of the devices its discoverers found (rows
// named "type@device@discoverer", made from their type's description).
#pragma once

#include "keldo/gui/util/svg_image_provider.h"
#include "keldo/pb/controlmessages/component_description_safe.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QImage>
#include <QStringList>

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace keldo::gui::mdl
{

namespace description_role
{
enum : int
{
    id = Qt::UserRole + 1,
    name,
    description,
    is_device,
    is_discovery_only = Qt::UserRole + 6,
    display_info,
    keywords = Qt::UserRole + 9,
    keyword_ids,
    filter,
    message,
};
} // namespace description_role

class Component_description_model : public QAbstractTableModel
{
    Q_OBJECT
    Q_PROPERTY(QStringList keywords READ keywords WRITE set_keywords NOTIFY keywordsChanged)

  public:
    using Description = keldo::pb::controlmessages::v1::PipelineComponentPlugin;
    using Device = keldo::pb::controlmessages::v1::discovery::DiscoveredDeviceMessage;
    using Entry = std::shared_ptr<keldo::pb::Component_description_safe>;

    explicit Component_description_model(QObject* parent = nullptr);
    ~Component_description_model() override;

    // Appends a row.
    void add_description(const Description& description);
    // Appends the rows, one insertion for them all; the descriptions (and
    // their icons' texts) are taken, not copied.
    void add_descriptions(std::vector<Description> descriptions);
    // Replaces the row of a known Name, else appends one and adds the devices
    // that waited for the type.
    void add_or_update_description(const Description& description);
    // Adds or replaces the device's row; a device of an unknown type waits for it.
    void add_discovered_device(const Device& device);
    // The same for each device, the new rows inserted together, at most
    // device_rows_per_turn at once: a service may list thousands, and the
    // rest come in on the next turns of the event loop, which answers in
    // between.
    void add_discovered_devices(std::vector<Device> devices);
    static constexpr std::size_t device_rows_per_turn = 64;
    // The entry whose Name is the id; empty when none.
    Entry find_description(const std::string& id) const;
    // The entry of an index of this model; empty outside the table.
    Entry description_at(const QModelIndex& index) const;
    // The icon at 512 x 512.
    QImage component_image(const std::string& name) const;
    // The icon at that size as the provider has drawn it; transparent while
    // it is drawn, and the provider's image_ready tells when it is there
    // (the row's icon changes then too).
    QImage component_image(const std::string& name, int width, int height) const;
    // The provider the icons are registered with; a QML engine takes it
    // through a Shared_image_provider.
    const std::shared_ptr<util::Svg_image_provider>& image_provider() const { return image_provider_; }
    // Empties the model.
    void reset_model();

    QStringList keywords() const { return keywords_; }
    void set_keywords(const QStringList& keywords);

    Q_INVOKABLE QModelIndex indexFromId(const QString& id) const;
    Q_INVOKABLE QVariantMap getObject(const QModelIndex& index) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    // The "message" role hands out a new wrapper that holds the entry's read
    // lock until it is deleted: QML's engine frees it, a C++ caller deletes it.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

  signals:
    void keywordsChanged();

  protected slots:
    void resetInternalData();

  private:
    QVariant read(const Entry& entry, int column, int role) const;
    void add(const Description& description);
    // Appends rows, one insertion for them all.
    void add_rows(std::vector<Description> descriptions);
    void insert_queued_devices();
    void insert_devices(std::vector<Device> devices);
    // The entry's description, its icon registered with the provider.
    std::shared_ptr<Description> entry_of(Description description);
    void update(const Description& description);
    int row_of(const Entry& entry) const;

    std::vector<Entry> entries_;
    std::unordered_map<std::string, Entry> by_name_;
    // Each type's description without its icon, and the icon: its devices'
    // rows are made from the one and share the other, so that a type's
    // devices cost no copy of an icon nor a drawing of their own.
    struct Device_base
    {
        Description description;
        std::shared_ptr<const std::string> icon;
    };
    std::unordered_map<std::string, Device_base> device_bases_;
    // The icon of each device's row.
    std::unordered_map<std::string, std::shared_ptr<const std::string>> device_icons_;
    std::map<std::string, QString> display_info_;
    mutable std::map<std::string, QIcon> icon_cache_;
    mutable std::map<qint64, QIcon> icon_by_picture_;
    std::shared_ptr<util::Svg_image_provider> image_provider_;
    std::unordered_multimap<std::string, Device> pending_devices_;
    // Devices whose rows come in on the next turns.
    std::deque<Device> queued_devices_;
    bool inserting_later_ = false;
    QStringList keywords_;
};

} // namespace keldo::gui::mdl
