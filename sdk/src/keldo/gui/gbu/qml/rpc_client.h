// The GUI's client of a system's RPC service ("RpcClient" in QML): a
// component properties model whose rows are the RPC properties of one
// target component. Editing a row sends its new value with "set"; the
// target's methods are called with or without the rows as inputs. Every
// request is one REQ round trip of at most 10 s on the GUI thread.
#pragma once

#include "keldo/cmp/simple_property_container.h"
#include "keldo/gui/mdl/component_properties_model.h"

#include <QQmlPropertyMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace keldo::pb::controlmessages::v1
{
class MessageBase;
}

namespace keldo::gui::gbu::qml
{

class Rpc_request_client;

class QRPCClient : public keldo::gui::mdl::Component_properties_model
{
    Q_OBJECT
    Q_PROPERTY(QString target READ target WRITE set_target NOTIFY targetChanged)
    Q_PROPERTY(QString endpoint READ endpoint WRITE set_endpoint NOTIFY endpointChanged)
    Q_PROPERTY(bool persistentConnection READ persistent_connection WRITE set_persistent_connection)
    Q_PROPERTY(QVariantList methods READ methods NOTIFY methodsChanged)
    Q_PROPERTY(QVariantList targets READ targets NOTIFY targetsChanged)
    Q_PROPERTY(QString method READ method WRITE set_method NOTIFY methodChanged)

  public:
    explicit QRPCClient(QObject* parent = nullptr);
    ~QRPCClient() override;

    QString target() const { return QString::fromStdString(target_); }
    void set_target(const QString& target);
    QString endpoint() const { return endpoint_; }
    void set_endpoint(const QString& endpoint);
    bool persistent_connection() const { return persistent_; }
    void set_persistent_connection(bool persistent) { persistent_ = persistent; }
    QVariantList methods() const { return methods_; }
    QVariantList targets() const { return targets_; }
    QString method() const { return method_; }
    void set_method(const QString& method);

    Q_INVOKABLE void getCapabilities();
    Q_INVOKABLE void filter(const QVariant& keys);
    Q_INVOKABLE void getTargets();
    Q_INVOKABLE bool set(const QString& property_name, const QVariant& value);
    Q_INVOKABLE void send(const QString& method, const QStringList& args = QStringList());
    Q_INVOKABLE void call(const QString& method);
    Q_INVOKABLE void callWithInputs(const QString& method, const QStringList& inputs);

    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

  signals:
    void targetChanged();
    void endpointChanged();
    void methodsChanged();
    void targetsChanged();
    void responseData(const QVariant& data);
    void methodChanged();

  private:
    using Message = keldo::pb::controlmessages::v1::MessageBase;

    // The answer, or nothing when none came (or the send failed).
    std::optional<Message> round_trip(const std::shared_ptr<Message>& request);
    int next_request_id() { return ++request_counter_; }
    // Writes the answer's property values into the rows (no edit goes back)
    // and hands the values of other keys to QML; the errors, when wanted.
    void handle_response(const Message& answer);
    void on_rows_changed(const QModelIndex& top_left, const QModelIndex& bottom_right,
                         const QVector<int>& roles);
    void send_edit(const std::string& key);
    void show_all_rows();
    void clear_entries(QVariantList& entries);

    int request_counter_ = 0;
    bool persistent_ = false;
    bool echo_ = false;
    std::string target_;
    QString endpoint_;
    QVariantList methods_;
    QVariantList targets_;
    std::unique_ptr<Rpc_request_client> kept_client_;
    std::unique_ptr<keldo::cmp::Simple_property_container> container_;
    QString method_;
    // The values of the row being edited before the edit, to show again
    // when the service refuses it or does not answer.
    std::optional<std::pair<std::string, std::vector<keldo::cmp::Property_value>>> before_edit_;
};

} // namespace keldo::gui::gbu::qml
