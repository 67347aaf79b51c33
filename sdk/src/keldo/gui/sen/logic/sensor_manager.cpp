/*
 * Holds the sensors in a map by name and their names in a vector in order of creation, both
 * changed together under the manager's exclusive lock. A value written by name goes through the
 * manager, which stores it in the sensor without the sensor's signal and then emits its own. A
 * value set on a sensor directly reaches the same manager signal through the connection made at
 * creation. The QString overloads serve QML, converting the name and narrowing counts to int.
 */
#include "keldo/gui/sen/logic/sensor_manager.h"

#include "keldo/ext/qwt/plugin.h"

#include <QThread>

#include <algorithm>
#include <limits>
#include <mutex>
#include <stdexcept>

// The pages' resources live in this library; their registration function is
// declared outside every namespace.
static void register_sensor_page_resources()
{
    Q_INIT_RESOURCE(sensor_widgets);
}

namespace keldo::gui::sen::logic
{
namespace
{

using Shared_lock = boost::shared_lock<boost::shared_mutex>;
using Exclusive_lock = boost::unique_lock<boost::shared_mutex>;

// Compared as unsigned 64-bit before the cast, so that a large count cannot turn negative:
// 2147483647 passes, 2147483648 throws.
int to_int_checked(std::uint64_t count)
{
    if (count > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
        throw Bad_cast_to();
    return static_cast<int>(count);
}

} // namespace

const std::map<Sensor_page_kind, std::string>& sensor_page_files()
{
    // Built once on first use and constant afterwards, so any thread may read it without a lock.
    static const std::map<Sensor_page_kind, std::string> files = {
        {Sensor_page_kind::Thermometer, "/sen/widgets/temperature/ThermPage.qml"},
        {Sensor_page_kind::Time_series, "/sen/widgets/timeseries/TimeSeriesPage.qml"},
        {Sensor_page_kind::Quaternion, "/sen/widgets/quaternion/QuaternionPage.qml"},
        {Sensor_page_kind::Compass, "/sen/widgets/compass/CompassPage.qml"},
    };
    return files;
}

Sensor::Sensor(std::string name, std::string unit, std::string visualisation, std::uint64_t rows,
               std::uint64_t columns, std::vector<double> initial)
    : name_(std::move(name)), unit_(std::move(unit)), visualisation_(std::move(visualisation)), rows_(rows),
      columns_(columns), values_(std::move(initial))
{
    // Given values are kept at their own length, even where that differs from rows × columns;
    // checked_index allows for the difference. With none given, 3 rows and 4 columns make 12
    // zeros.
    if (values_.empty())
        values_.assign(static_cast<std::size_t>(rows_ * columns_), 0.0);
    emit data_changed(QString::fromStdString(name_));
}

std::uint64_t Sensor::rows() const
{
    const Shared_lock lock(mutex_);
    return rows_;
}

std::uint64_t Sensor::columns() const
{
    const Shared_lock lock(mutex_);
    return columns_;
}

// The caller holds mutex_ and has already refused negative indices; here -1 would become a huge
// unsigned number and raise the wrong exception.
std::size_t Sensor::checked_index(std::int64_t index) const
{
    // For 2 × 3 with four initial values the limit is min(6, 4) = 4: index 3 passes, 4 throws.
    const std::uint64_t limit = std::min<std::uint64_t>(rows_ * columns_, values_.size());
    if (static_cast<std::uint64_t>(index) >= limit)
        throw Sensor_index_too_big();
    return static_cast<std::size_t>(index);
}

double Sensor::value_at(std::int64_t index) const
{
    if (index < 0)
        throw Bad_cast_to();
    const Shared_lock lock(mutex_);
    return values_[checked_index(index)];
}

// Sends no signal because the manager calls it while holding its own lock, where a directly
// connected receiver that reads the manager would deadlock.
void Sensor::store_value(std::int64_t index, double value)
{
    if (index < 0)
        throw Bad_cast_to();
    const Exclusive_lock lock(mutex_);
    values_[checked_index(index)] = value;
}

void Sensor::set_value_at_index(std::int64_t index, double value)
{
    // The sensor's lock is released when this returns; if it throws, no signal follows.
    store_value(index, value);
    emit data_changed(QString::fromStdString(name_));
}

Sensor_manager::Sensor_manager()
{
    register_sensor_page_resources();
    ext::qwt::Plugin().registerTypes("corvane.ext.qwt");
}

Sensor_manager::~Sensor_manager() = default;

// The caller must hold mutex_, shared or exclusive, for as long as it uses the reference, since
// delete_sensor can destroy the sensor once the lock is free.
Sensor& Sensor_manager::find(const std::string& name) const
{
    const auto found = sensors_.find(name);
    if (found == sensors_.end())
        throw std::out_of_range("invalid unordered_map<K, T> key");
    return *found->second;
}

void Sensor_manager::create_sensor(const std::string& name, const std::string& unit, Sensor_page_kind kind,
                                   std::uint64_t rows, std::uint64_t columns, std::vector<double> initial)
{
    // Declared outside the locked block because the signal after it still needs the page path.
    std::string visualisation;
    {
        const Exclusive_lock lock(mutex_);
        // A duplicate leaves the existing sensor's unit, page and values as they are and emits
        // nothing.
        if (sensors_.count(name) != 0)
            return;
        // A kind without a page throws std::out_of_range here, before either container has
        // changed.
        visualisation = sensor_page_files().at(kind);
        // Made without a parent, since QObject refuses to move a child to another thread; the move
        // must also come from the thread the sensor lives on, which is still this one.
        auto sensor = std::make_unique<Sensor>(name, unit, visualisation, rows, columns, std::move(initial));
        // Data threads create sensors; each belongs with its manager, so that
        // its signals reach the GUI thread queued and its deletion there is safe.
        if (sensor->thread() != thread())
            sensor->moveToThread(thread());
        connect(sensor.get(), &Sensor::data_changed, this, &Sensor_manager::sensor_data_changed);
        sensors_.emplace(name, std::move(sensor));
        order_.push_back(name);
    }
    emit sensor_created(QString::fromStdString(name), QString::fromStdString(unit),
                        QString::fromStdString(visualisation));
}

void Sensor_manager::delete_sensor(const std::string& name)
{
    // Takes the sensor out of the locked block, so that its destructor runs without the manager's
    // lock.
    std::unique_ptr<Sensor> removed;
    {
        const Exclusive_lock lock(mutex_);
        // Called only for its exception: an unknown name leaves before anything is changed.
        find(name);
        auto found = sensors_.find(name);
        removed = std::move(found->second);
        sensors_.erase(found);
        order_.erase(std::remove(order_.begin(), order_.end(), name), order_.end());
        removed->disconnect();
    }
    removed.reset();
    emit sensor_deleted(QString::fromStdString(name));
}

// Takes the manager's lock exclusively although the map stays the same, so reads through the
// manager wait until the value is stored. An unknown name or a bad index throws before the signal.
void Sensor_manager::set_value_at_index(const std::string& name, std::int64_t index, double value)
{
    {
        const Exclusive_lock lock(mutex_);
        find(name).store_value(index, value);
    }
    // After both locks are released, so that a receiver on this thread may
    // read the manager at once.
    emit sensor_data_changed(QString::fromStdString(name));
}

// Returns a copy, so a listed sensor may be deleted before the caller looks it up. A name deleted
// and created again moves to the end.
std::vector<std::string> Sensor_manager::sensor_names() const
{
    const Shared_lock lock(mutex_);
    return order_;
}

bool Sensor_manager::exists_sensor(const std::string& name) const
{
    const Shared_lock lock(mutex_);
    return sensors_.count(name) != 0;
}

std::uint64_t Sensor_manager::get_number_of_rows(const std::string& name) const
{
    const Shared_lock lock(mutex_);
    return find(name).rows();
}

std::uint64_t Sensor_manager::get_number_of_columns(const std::string& name) const
{
    const Shared_lock lock(mutex_);
    return find(name).columns();
}

bool Sensor_manager::exists_sensor(const QString& name) const
{
    return exists_sensor(name.toStdString());
}

double Sensor_manager::get_value_at_index(const QString& name, int index) const
{
    const Shared_lock lock(mutex_);
    return find(name.toStdString()).value_at(index);
}

int Sensor_manager::get_number_of_rows(const QString& name) const
{
    // The conversion to std::string selects the other overload; passing the QString on would call
    // this method again without end.
    return to_int_checked(get_number_of_rows(name.toStdString()));
}

int Sensor_manager::get_number_of_columns(const QString& name) const
{
    return to_int_checked(get_number_of_columns(name.toStdString()));
}

} // namespace keldo::gui::sen::logic
