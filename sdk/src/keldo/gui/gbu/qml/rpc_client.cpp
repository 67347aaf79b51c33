#include "keldo/gui/gbu/qml/rpc_client.h"

#include "keldo/cmp/pb/property_definition.h"
#include "keldo/cmp/property_value_text.h"
#include "keldo/cmp/rpc_request.h"
#include "keldo/ext/zmq/control_client_part.h"
#include "keldo/ext/zmq/safe_transcoder.h"
#include "keldo/ext/zmq/zmq_client.h"
#include "keldo/gui/cmp/property_value_text.h"
#include "keldo/gui/util/qt_boundary.h"
#include "keldo/log/client_text.h"
#include "keldo/log/logger.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/RPC.pb.h"

#include <zmq.h>

#include <set>

namespace keldo::gui::gbu::qml
{

namespace v1 = keldo::pb::controlmessages::v1;
using keldo::gui::mdl::Property_entries;

namespace
{
constexpr int reply_timeout_ms = 10000;
constexpr int settle_time_ms = 250;

using Zmq_request_client =
    ext::zmq::Zmq_client<keldo::msg::zmq::Message_handle, keldo::msg::zmq::Safe_transcoder>;

QStringList to_string_list(const google::protobuf::RepeatedPtrField<std::string>& texts)
{
    QStringList list;
    for (const auto& t : texts)
        list << QString::fromStdString(t);
    return list;
}

QString text_at(const google::protobuf::RepeatedPtrField<std::string>& texts, int index)
{
    return index < texts.size() ? QString::fromStdString(texts.Get(index)) : QString();
}

// The first error text of every RPC answer and of the response itself.
std::optional<std::string> first_error(const v1::MessageBase& answer)
{
    std::optional<std::string> error;
    if (answer.response().errors_size() > 0)
        error = answer.response().errors(0).description();
    keldo::cmp::for_each_rpc_response(answer,
                                      [&](const v1::RPCResponse& response)
                                      {
                                          if (!error && response.errors_size() > 0)
                                              error = response.errors(0);
                                      });
    return error;
}

void log_errors(const v1::MessageBase& answer)
{
    for (const auto& e : answer.response().errors())
        KELDO_LOG(Warning, "RPC: " + keldo::log::client_text(e.description()));
    keldo::cmp::for_each_rpc_response(answer,
                                      [](const v1::RPCResponse& response)
                                      {
                                          for (const auto& e : response.errors())
                                              KELDO_LOG(Warning, "RPC: " + keldo::log::client_text(e));
                                      });
}
} // namespace

// The REQ client of one endpoint.
class Rpc_request_client
{
  public:
    explicit Rpc_request_client(const std::string& endpoint)
        : client_(ZMQ_REQ, endpoint, reply_timeout_ms, settle_time_ms, {}, {},
                  ext::zmq::control_client_settings())
    {
    }
    Zmq_request_client& client() { return client_; }

  private:
    Zmq_request_client client_;
};

QRPCClient::QRPCClient(QObject* parent)
    : Component_properties_model(std::make_shared<Property_entries>(), parent)
{
    connect(this, &QAbstractItemModel::dataChanged, this, &QRPCClient::on_rows_changed);
}

QRPCClient::~QRPCClient() = default;

void QRPCClient::set_target(const QString& target)
{
    target_ = target.toStdString();
    getCapabilities();
    emit targetChanged();
}

void QRPCClient::set_endpoint(const QString& endpoint)
{
    endpoint_ = endpoint;
    emit endpointChanged();
}

void QRPCClient::set_method(const QString& method)
{
    method_ = method;
    emit methodChanged();
}

std::optional<QRPCClient::Message> QRPCClient::round_trip(const std::shared_ptr<Message>& request)
{
    return util::guarded("QRPCClient", std::optional<Message>(),
                         [&]() -> std::optional<Message>
                         {
                             std::unique_ptr<Rpc_request_client> single;
                             Rpc_request_client* client = nullptr;
                             if (persistent_)
                             {
                                 if (!kept_client_)
                                     kept_client_ =
                                         std::make_unique<Rpc_request_client>(endpoint_.toStdString());
                                 client = kept_client_.get();
                             }
                             else
                             {
                                 single = std::make_unique<Rpc_request_client>(endpoint_.toStdString());
                                 client = single.get();
                             }
                             const auto handle = std::make_shared<Reader_writer_safe<Message>>(request);
                             const auto reply =
                                 client->client().send_request(handle, client->client().reply_timeout_ms());
                             if (reply == handle)
                                 return std::nullopt;
                             return *reply->read();
                         });
}

void QRPCClient::handle_response(const Message& answer)
{
    QQmlPropertyMap* results = nullptr;
    keldo::cmp::for_each_rpc_response(answer,
                                      [&](const v1::RPCResponse& response)
                                      {
                                          for (const auto& property : response.propertyvalues())
                                          {
                                              if (row_of(property.key()) >= 0)
                                              {
                                                  // The row's change must not go back as an edit.
                                                  echo_ = true;
                                                  if (!util::guarded("QRPCClient::handle_response", false,
                                                                     [&]
                                                                     { return update_property(property); }))
                                                      echo_ = false;
                                                  continue;
                                              }
                                              if (!results)
                                                  results = new QQmlPropertyMap(this);
                                              QStringList values;
                                              for (const auto& v : property.values())
                                                  values << QString::fromStdString(v.stringvalue());
                                              results->insert(QString::fromStdString(property.key()), values);
                                          }
                                      });
    echo_ = false;
    if (results)
        emit responseData(QVariant::fromValue(static_cast<QObject*>(results)));
}

void QRPCClient::clear_entries(QVariantList& entries)
{
    for (const auto& entry : entries)
        if (auto* object = entry.value<QObject*>())
            object->deleteLater();
    entries.clear();
}

void QRPCClient::getCapabilities()
{
    keldo::cmp::Rpc_request_builder builder(next_request_id(), target_);
    builder.add_request(1, "get_capabilities");
    const auto answer = round_trip(builder.release());

    clear_entries(methods_);
    method_ = QStringLiteral("set");
    container_ = std::make_unique<keldo::cmp::Simple_property_container>();
    if (answer)
    {
        log_errors(*answer);
        bool defined = false;
        keldo::cmp::for_each_rpc_response(
            *answer,
            [&](const v1::RPCResponse& response)
            {
                static const std::set<std::string> hidden{"set", "get", "get_capabilities"};
                for (const auto& m : response.methoddescriptions())
                {
                    if (hidden.count(m.name()))
                        continue;
                    auto* entry = new QQmlPropertyMap(this);
                    entry->insert("name", QString::fromStdString(m.displayname()));
                    entry->insert("value", QString::fromStdString(m.name()));
                    entry->insert("description", QString::fromStdString(m.description()));
                    entry->insert("inputs", to_string_list(m.inputpropertykeys()));
                    methods_ << QVariant::fromValue(static_cast<QObject*>(entry));
                }
                if (defined || response.properties_size() == 0)
                    return;
                defined = true;
                util::guarded(
                    "QRPCClient::getCapabilities",
                    [&]
                    {
                        keldo::cmp::pb::visit_property_definitions(
                            response.properties(),
                            [&](const std::string& id, std::unique_ptr<keldo::cmp::Property> property)
                            { container_->add_property(id, std::move(property)); });
                    });
            });
    }
    emit methodsChanged();
    emit methodChanged();
    show_all_rows();
}

void QRPCClient::show_all_rows()
{
    Property_entries entries;
    if (container_)
        for (const auto& id : container_->get_property_ids())
            entries.emplace_back(id, container_->get_property(id));
    set_properties(entries);
}

void QRPCClient::getTargets()
{
    keldo::cmp::Rpc_request_builder builder(next_request_id(), std::string());
    builder.add_request(1, "get_capabilities");
    const auto answer = round_trip(builder.release());
    clear_entries(targets_);
    if (answer)
    {
        log_errors(*answer);
        keldo::cmp::for_each_rpc_response(
            *answer,
            [&](const v1::RPCResponse& response)
            {
                for (const auto& d : response.properties())
                {
                    if (d.id() != "rpc-clients")
                        continue;
                    for (int i = 0; i < d.validvalues_size(); ++i)
                    {
                        auto* entry = new QQmlPropertyMap(this);
                        entry->insert("name", text_at(d.validvaluenames(), i));
                        entry->insert("value", text_at(d.validvalues(), i));
                        entry->insert("description", text_at(d.validvaluedescriptions(), i));
                        targets_ << QVariant::fromValue(static_cast<QObject*>(entry));
                    }
                }
            });
    }
    emit targetsChanged();
}

void QRPCClient::filter(const QVariant& keys)
{
    const QStringList list = keys.toStringList();
    if (list.isEmpty())
    {
        show_all_rows();
        return;
    }
    Property_entries entries;
    if (container_)
        for (const auto& key : list)
            if (auto property = container_->find_property(key.toStdString()))
                entries.emplace_back(key.toStdString(), property);
    set_properties(entries);
}

bool QRPCClient::set(const QString& property_name, const QVariant& value)
{
    const int row = row_of(property_name.toStdString());
    if (row < 0)
        return false;
    return setData(index(row, 0), value, Qt::EditRole);
}

bool QRPCClient::setData(const QModelIndex& index, const QVariant& value, int role)
{
    before_edit_.reset();
    if (index.isValid() && index.row() < rowCount() &&
        (role == Qt::EditRole || role == keldo::gui::mdl::property_role::value))
    {
        const auto& entry = (*entries())[static_cast<std::size_t>(index.row())];
        if (entry.second)
            before_edit_.emplace(entry.first, entry.second->get_values());
    }
    const bool written = Component_properties_model::setData(index, value, role);
    before_edit_.reset();
    return written;
}

void QRPCClient::on_rows_changed(const QModelIndex& top_left, const QModelIndex&, const QVector<int>& roles)
{
    if (echo_)
    {
        echo_ = false;
        return;
    }
    // A refused value changes only the row's error text: nothing to send.
    if (roles.size() == 1 && roles.front() == keldo::gui::mdl::property_role::error_message)
        return;
    if (method_ != QLatin1String("set") || !top_left.isValid())
        return;
    send_edit(data(top_left, keldo::gui::mdl::property_role::id).toString().toStdString());
}

void QRPCClient::send_edit(const std::string& key)
{
    const int id = next_request_id();
    keldo::cmp::Rpc_request_builder builder(id, target_);
    for (const auto& [k, property] : *entries())
    {
        if (k != key || !property)
            continue;
        auto& request = builder.add_request(id, "set");
        request.add_args(k);
        request.add_args(keldo::cmp::property_value_to_string(property->get_value()));
    }
    const auto previous = before_edit_;
    const auto answer = round_trip(builder.release());
    std::optional<std::string> failure;
    if (!answer)
        failure = format("No reply from '%s'.", endpoint_.toStdString()).str();
    else if (auto error = first_error(*answer))
        failure = error;
    if (!failure)
    {
        handle_response(*answer);
        return;
    }
    // Show the value the component still has; the edit is not sent again.
    const int row = row_of(key);
    if (row < 0)
        return;
    const auto& entry = (*entries())[static_cast<std::size_t>(row)];
    const QString attempted =
        keldo::gui::cmp::is_secret_property(*entry.second)
            ? keldo::gui::mdl::hidden_text()
            : QString::fromStdString(keldo::cmp::property_value_to_string(entry.second->get_value()));
    if (previous && previous->first == key)
    {
        util::guarded("QRPCClient::send_edit",
                      [&]
                      {
                          entry.second->set_values(previous->second);
                          echo_ = true;
                          emit dataChanged(index(row, 0), index(row, 0), {});
                          echo_ = false;
                      });
    }
    emit error(QString::fromStdString(key), 0, QString::fromStdString(*failure), attempted,
               keldo::gui::mdl::entry_display_name(entry));
}

void QRPCClient::send(const QString& method, const QStringList& args)
{
    keldo::cmp::Rpc_request_builder builder(next_request_id(), target_);
    auto& request = builder.add_request(1, method.toStdString());
    for (const auto& a : args)
        request.add_args(a.toStdString());
    if (const auto answer = round_trip(builder.release()))
    {
        log_errors(*answer);
        handle_response(*answer);
    }
}

void QRPCClient::call(const QString& method)
{
    send(method);
}

void QRPCClient::callWithInputs(const QString& method, const QStringList& inputs)
{
    keldo::cmp::Rpc_request_builder builder(next_request_id(), target_);
    builder.add_request(1, method.toStdString());
    for (const auto& [key, property] : *entries())
        if (property && inputs.contains(QString::fromStdString(key)))
            builder.add_input(key, keldo::cmp::property_value_to_string(property->get_value()));
    if (const auto answer = round_trip(builder.release()))
    {
        log_errors(*answer);
        handle_response(*answer);
    }
}

} // namespace keldo::gui::gbu::qml
