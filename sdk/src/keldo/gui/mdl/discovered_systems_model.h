// The systems that the GUI has heard of through discovery, one row per
// system (host name and system type), as first announced; the GUI's own
// system, recognised by its guid, is "This system" in the first row.
#pragma once

#include "keldo/gui/util/svg_image_provider.h"
#include "keldo/lyr/msg/sys/discovered_system.h"
#include "keldo/reader_writer_safe.h"

#include <QAbstractTableModel>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace keldo::gui::mdl
{

namespace discovered_system_role
{
enum : int
{
    id = Qt::UserRole + 1,
    name,
    url,
    services,
    row,
    system_guid,
    security,
    hardware_id,
};
} // namespace discovered_system_role

class Discovered_systems_model : public QAbstractTableModel
{
    Q_OBJECT

  public:
    using Discovered_system = keldo::lyr::msg::sys::Discovered_system;
    using Discovered_system_safe = Reader_writer_safe<Discovered_system>;

    explicit Discovered_systems_model(QObject* parent = nullptr);
    ~Discovered_systems_model() override;

    // A system already listed is left as it is.
    void add_system(const Discovered_system& system);
    // The row's system; empty for an index of another model or outside the list.
    std::shared_ptr<Discovered_system_safe> system_at(const QModelIndex& index) const;
    // The icons, under each row's guid ("image://discovered_system/<id>").
    const std::shared_ptr<util::Svg_image_provider>& image_provider() const { return image_provider_; }
    void set_own_guid(std::string guid) { own_guid_ = std::move(guid); }
    const std::string& own_guid() const { return own_guid_; }
    // Empties the model.
    void reset_model();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

  signals:
    void self_system_detected();

  protected slots:
    void resetInternalData();

  private:
    void add(const Discovered_system& system);
    QVariant read(const Discovered_system& system, int row, int role) const;

    std::vector<std::shared_ptr<Discovered_system_safe>> entries_;
    std::unordered_map<std::uint64_t, std::size_t> known_systems_;
    std::shared_ptr<util::Svg_image_provider> image_provider_;
    std::string own_guid_;
};

} // namespace keldo::gui::mdl
