// Lets through only the notifications (rows of the notification model, with
// the severity's storage text in column 3) of at least a chosen severity.
#pragma once

#include <QSortFilterProxyModel>

#include <string>

namespace keldo::gui::info
{

class Severity_filter_proxy_model : public QSortFilterProxyModel
{
    Q_OBJECT

  public:
    explicit Severity_filter_proxy_model(QObject* parent = nullptr);

    // 0 Debug to 4 Fatal; 1 (Info) at construction.
    void set_minimum_severity(int severity);
    // By storage text ("Debug", "Info", ...); an unknown text throws
    // keldo::Bad_enum_storage_string and changes nothing.
    void set_minimum_severity(const std::string& storage_text);
    int minimum_severity() const { return minimum_severity_; }

  protected:
    bool filterAcceptsRow(int source_row, const QModelIndex& source_parent) const override;

  private:
    int minimum_severity_ = 1;
};

} // namespace keldo::gui::info
