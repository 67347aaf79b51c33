// The sensors that the scene viewer's sensor pane shows: named grids of
// double values with a unit and the QML page that shows them. Writers run on
// the presentation layer's data threads, readers (the QML pages, through the
// invokable getters) on the GUI thread; both classes guard their state with
// a reader/writer lock, the manager's always taken before a sensor's, and
// emit their signals after their locks are released.
#pragma once

#include "keldo/exception.h"

#include <QObject>
#include <QString>

#include <boost/thread/shared_mutex.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace keldo::gui::sen::logic
{

#pragma GCC visibility push(default)
KELDO_LITERAL_EXCEPTION(Sensor_index_too_big, ::keldo::Exception, "keldo::gui::sen::logic",
                        "Sensor index too big.");
#pragma GCC visibility pop

enum class Sensor_page_kind : int
{
    Thermometer = 0,
    Time_series = 1,
    Quaternion = 2,
    Compass = 3
};

// The page file ("/sen/widgets/...") of each kind.
const std::map<Sensor_page_kind, std::string>& sensor_page_files();

class Sensor : public QObject
{
    Q_OBJECT

  public:
    // Without initial values the sensor holds rows × columns zeros.
    Sensor(std::string name, std::string unit, std::string visualisation, std::uint64_t rows,
           std::uint64_t columns, std::vector<double> initial);

    const std::string& name() const { return name_; }
    const std::string& unit() const { return unit_; }
    const std::string& visualisation() const { return visualisation_; }
    std::uint64_t rows() const;
    std::uint64_t columns() const;
    // A negative index throws keldo::Bad_cast_to, one at or past the smaller
    // of rows × columns and the stored count Sensor_index_too_big.
    double value_at(std::int64_t index) const;
    void set_value_at_index(std::int64_t index, double value);

  signals:
    void data_changed(QString name);

  private:
    friend class Sensor_manager;
    // The write of set_value_at_index without the signal.
    void store_value(std::int64_t index, double value);
    std::size_t checked_index(std::int64_t index) const;

    mutable boost::shared_mutex mutex_;
    const std::string name_;
    const std::string unit_;
    const std::string visualisation_;
    const std::uint64_t rows_;
    const std::uint64_t columns_;
    std::vector<double> values_;
};

class Sensor_manager : public QObject
{
    Q_OBJECT

  public:
    // Registers the pages' resources and the gauges' QML module
    // "corvane.ext.qwt" 1.0.
    Sensor_manager();
    ~Sensor_manager() override;

    // Does nothing when a sensor of the name exists.
    void create_sensor(const std::string& name, const std::string& unit, Sensor_page_kind kind,
                       std::uint64_t rows, std::uint64_t columns, std::vector<double> initial = {});
    // An unknown name throws std::out_of_range "invalid unordered_map<K, T> key".
    void delete_sensor(const std::string& name);
    void set_value_at_index(const std::string& name, std::int64_t index, double value);
    std::vector<std::string> sensor_names() const;

    bool exists_sensor(const std::string& name) const;
    std::uint64_t get_number_of_rows(const std::string& name) const;
    std::uint64_t get_number_of_columns(const std::string& name) const;

    Q_INVOKABLE bool exists_sensor(const QString& name) const;
    Q_INVOKABLE double get_value_at_index(const QString& name, int index) const;
    // A count beyond the signed 32-bit range throws keldo::Bad_cast_to.
    Q_INVOKABLE int get_number_of_rows(const QString& name) const;
    Q_INVOKABLE int get_number_of_columns(const QString& name) const;

  signals:
    void sensor_created(QString name, QString units, QString visualisation);
    void sensor_deleted(QString name);
    void sensor_data_changed(QString name);

  private:
    Sensor& find(const std::string& name) const;

    mutable boost::shared_mutex mutex_;
    std::vector<std::string> order_;
    std::unordered_map<std::string, std::unique_ptr<Sensor>> sensors_;
};

} // namespace keldo::gui::sen::logic
