// The component catalogue's proxy over the component description model:
// component types or devices or both, keywords to show or hide,
// discovery-only types on request, and types before devices.
#pragma once

#include <QSortFilterProxyModel>
#include <QStringList>

namespace keldo::gui::gbu::qml
{

class SortFilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
    Q_PROPERTY(QAbstractItemModel* model READ sourceModel WRITE setSourceModel)
    Q_PROPERTY(
        QString filterFixedString READ filter_fixed_string WRITE set_filter_fixed_string NOTIFY filterChanged)
    Q_PROPERTY(int activeFilter READ active_filter WRITE set_active_filter_value)
    Q_PROPERTY(bool showDiscoverOnly READ show_discover_only WRITE set_show_discover_only)
    Q_PROPERTY(QStringList showKeywordIds READ show_keyword_ids WRITE set_show_keyword_ids)
    Q_PROPERTY(QStringList hideKeywordIds READ hide_keyword_ids WRITE set_hide_keyword_ids)

  public:
    explicit SortFilterProxyModel(QObject* parent = nullptr);

    QString filter_fixed_string() const { return filter_; }
    void set_filter_fixed_string(const QString& filter);
    // 0: component types only, 1: devices only, anything else: both.
    int active_filter() const { return active_filter_; }
    // Stored; the rows follow at the next re-filtering.
    void set_active_filter_value(int filter);
    bool show_discover_only() const { return show_discover_only_; }
    void set_show_discover_only(bool show);
    QStringList show_keyword_ids() const { return show_keyword_ids_; }
    void set_show_keyword_ids(const QStringList& ids);
    QStringList hide_keyword_ids() const { return hide_keyword_ids_; }
    void set_hide_keyword_ids(const QStringList& ids);

  public slots:
    void setActiveFilter(int filter);

  signals:
    void filterChanged();

  protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

  private:
    int active_filter_ = 0;
    bool show_discover_only_ = false;
    QString filter_;
    QStringList show_keyword_ids_;
    QStringList hide_keyword_ids_;
};

} // namespace keldo::gui::gbu::qml
