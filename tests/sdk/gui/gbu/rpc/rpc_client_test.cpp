// The RPC client against a system's RPC service played by a python3-zmq
// peer (fake_rpc_service.py): its targets, a target's methods and property
// rows, filtering, answers written into the rows, edits sent as "set", and
// refused or unanswered edits.
#include "keldo/gui/gbu/qml/rpc_client.h"
#include "keldo/gui/mdl/component_properties_model.h"
#include "support/peers/free_port.h"
#include "support/peers/python_fake_service.h"
#include "support/service/python_schema_classes.h"
#include "support/service/service_process.h"
#include "support/temporary_folder.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlPropertyMap>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using keldo::gui::gbu::qml::QRPCClient;
namespace role = keldo::gui::mdl::property_role;

// Each test gets its own service process, port and client. Members are destroyed in reverse order,
// so the client goes first, then the service, and the folder the service was given goes last.
class Rpc_client_test : public ::testing::Test
{
  protected:
    // A fatal assertion here keeps the test body from running, so the bodies can rely on a service
    // that is up and an endpoint that is set.
    void SetUp() override
    {
        const auto& classes =
            keldo::test::shared_python_schema_classes(KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT);
        ASSERT_TRUE(classes.ready());
        endpoint_ = "tcp://127.0.0.1:" + std::to_string(keldo::test::free_loopback_port());
        service_ = std::make_unique<keldo::test::Service_process>(
            KELDO_TEST_PYTHON,
            std::vector<std::string>{KELDO_TEST_FAKE_RPC_SERVICE, classes.path().string(), endpoint_},
            folder_.path());
        // Waiting for this word keeps the client from sending its first request before the service
        // has reported that it is up.
        ASSERT_TRUE(service_->wait_for_output("ready"));
        client_.setProperty("endpoint", QString::fromStdString(endpoint_));
    }

    // The requests the service received, in order.
    std::vector<QJsonObject> requests() const
    {
        // Built from the service's own output, so it shows what really arrived and not what the
        // client believes it sent. The rest of each line after the prefix is parsed as one JSON
        // object.
        std::vector<QJsonObject> list;
        for (const auto& line : keldo::test::lines_after_prefix(service_->output(), "request "))
            list.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(line)).object());
        return list;
    }

    // Reads through the client's own model interface, so it returns the rows left by the current
    // filter, in their shown order.
    QStringList row_keys() const
    {
        QStringList keys;
        for (int row = 0; row < client_.rowCount(); ++row)
            keys << client_.data(client_.index(row, 0), role::id).toString();
        return keys;
    }

    QVariant row_value(const QString& key) const
    {
        return client_.data(client_.index(client_.row_of(key.toStdString()), 0), role::value);
    }

    // Every entry must hold a QQmlPropertyMap, since the cast is used unchecked. A field that is
    // absent and one that is empty both come out as an empty string.
    static QStringList names(const QVariantList& entries, const char* field)
    {
        QStringList list;
        for (const auto& entry : entries)
            list << qobject_cast<QQmlPropertyMap*>(entry.value<QObject*>())->value(field).toString();
        return list;
    }

    keldo::test::Temporary_folder folder_;
    std::string endpoint_;
    std::unique_ptr<keldo::test::Service_process> service_;
    QRPCClient client_;
};

TEST_F(Rpc_client_test, targets_come_from_the_rpc_clients_definition_with_missing_texts_empty)
{
    QSignalSpy changed(&client_, &QRPCClient::targetsChanged);
    // The answer is already in place when the call returns; the tests read results at once,
    // without spinning an event loop.
    client_.getTargets();
    EXPECT_EQ(changed.count(), 1);
    const auto targets = client_.property("targets").toList();
    EXPECT_EQ(names(targets, "value"), (QStringList{"clock", "camera", "silent"}));
    EXPECT_EQ(names(targets, "name"), (QStringList{"Clock", "Camera", ""}));
    EXPECT_EQ(names(targets, "description"), (QStringList{"The clock.", "", ""}));

    const auto sent = requests();
    ASSERT_EQ(sent.size(), 1u);
    // The request for the list of targets names no recipient, unlike the request for one target's
    // definition, which carries its name.
    EXPECT_TRUE(sent[0]["recipient"].isNull());
    EXPECT_EQ(sent[0]["calls"].toArray()[0].toObject()["method"].toString(), "get_capabilities");
}

TEST_F(Rpc_client_test, a_target_lists_its_own_methods_and_the_first_responses_definitions)
{
    QSignalSpy target_changed(&client_, &QRPCClient::targetChanged);
    // Setting the property is enough to send get_capabilities and fill both the methods and the
    // rows.
    client_.setProperty("target", "clock");
    EXPECT_EQ(target_changed.count(), 1);
    // Methods of every response, but never set, get or get_capabilities.
    const auto methods = client_.property("methods").toList();
    EXPECT_EQ(names(methods, "value"), (QStringList{"reset", "snap", "tick"}));
    EXPECT_EQ(names(methods, "name"), (QStringList{"Reset", "Snap", "Tick"}));
    // The inputs keep the order k, a, although the rows are listed as a, b, k.
    EXPECT_EQ(qobject_cast<QQmlPropertyMap*>(methods[1].value<QObject*>())->value("inputs").toStringList(),
              (QStringList{"k", "a"}));
    EXPECT_EQ(row_keys(), (QStringList{"a", "b", "k"}));
    // Choosing a target leaves "set" as the current method, the state in which an edit of a row is
    // sent to the service.
    EXPECT_EQ(client_.property("method").toString(), "set");
    EXPECT_EQ(row_value("a").toInt(), 1);

    // The same target again asks again.
    client_.setProperty("target", "clock");
    EXPECT_EQ(target_changed.count(), 2);
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["recipient"].toString(), "clock");
}

TEST_F(Rpc_client_test, filters_show_the_keys_in_their_order_and_ignore_unknown_keys)
{
    client_.setProperty("target", "clock");
    // The filter decides the order as well: b comes before a because it was asked for first, and
    // "nope" adds no row.
    client_.filter(QStringList{"b", "nope", "a"});
    EXPECT_EQ(row_keys(), (QStringList{"b", "a"}));
    // An empty list lifts the filter and brings back all rows in their original order.
    client_.filter(QStringList{});
    EXPECT_EQ(row_keys(), (QStringList{"a", "b", "k"}));
}

TEST_F(Rpc_client_test, an_answer_updates_its_rows_without_an_edit_and_hands_other_keys_to_qml)
{
    client_.setProperty("target", "clock");
    QSignalSpy results(&client_, &QRPCClient::responseData);
    // The answer is split by key: a has a row, which goes from 1 to 7, while x has none and is
    // handed on through responseData.
    client_.call("poll");
    EXPECT_EQ(row_value("a").toInt(), 7);
    ASSERT_EQ(results.count(), 1);
    auto* map = qobject_cast<QQmlPropertyMap*>(results[0][0].value<QObject*>());
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->keys(), (QStringList{"x"}));
    EXPECT_EQ(map->value("x").toStringList(), (QStringList{"1", "2"}));
    // get_capabilities and poll only: the row's change went nowhere.
    EXPECT_EQ(requests().size(), 2u);
}

TEST_F(Rpc_client_test, an_edit_sends_one_set_with_the_key_and_the_value_text)
{
    client_.setProperty("target", "clock");
    // An unknown key is turned down locally: false comes back and no request goes out, so the
    // count below is two, the definition and the edit of k.
    EXPECT_FALSE(client_.set("unknown", 3));
    EXPECT_TRUE(client_.set("k", 5));
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    const auto calls = sent[1]["calls"].toArray();
    ASSERT_EQ(calls.size(), 1);
    const auto call = calls[0].toObject();
    EXPECT_EQ(call["method"].toString(), "set");
    // The arguments are the key followed by the value as text, so the number 5 travels as "5".
    EXPECT_EQ(call["args"].toArray(), (QJsonArray{"k", "5"}));
    // The single call repeats the id of the request that carries it.
    EXPECT_EQ(call["id"].toInt(), sent[1]["id"].toInt());
    EXPECT_EQ(sent[1]["recipient"].toString(), "clock");
    EXPECT_EQ(row_value("k").toInt(), 5);
}

TEST_F(Rpc_client_test, edits_of_a_method_s_inputs_are_not_sent_and_go_with_the_call)
{
    client_.setProperty("target", "clock");
    client_.filter(QStringList{"k", "a"});
    // With a method other than "set" selected, an edit of one of its inputs stays in the row until
    // the call is made.
    client_.setProperty("method", "snap");
    EXPECT_TRUE(client_.set("k", 4));
    // The call takes the current row values: k has the unsent 4 and a its original 1, each wrapped
    // as a list with one text. "gone" has no row and is left out.
    client_.callWithInputs("snap", {"k", "a", "gone"});
    const auto sent = requests();
    ASSERT_EQ(sent.size(), 2u);
    const auto call = sent[1]["calls"].toArray()[0].toObject();
    EXPECT_EQ(call["method"].toString(), "snap");
    EXPECT_EQ(call["inputs"].toObject(), (QJsonObject{{"k", QJsonArray{"4"}}, {"a", QJsonArray{"1"}}}));
}

// A refused edit and an unanswered one: the row shows the value the
// component kept and the error signal tells why.
TEST_F(Rpc_client_test, a_failed_set_shows_the_old_value_and_the_reason)
{
    client_.setProperty("target", "clock");
    QSignalSpy errors(&client_, &QRPCClient::error);

    // True does not mean that the service accepted the value: this edit is refused, and the row is
    // back at 0 when the call returns.
    EXPECT_TRUE(client_.set("k", 13));
    EXPECT_EQ(row_value("k").toInt(), 0);
    ASSERT_EQ(errors.count(), 1);
    // The first argument of the signal is the key and the third is the reason.
    EXPECT_EQ(errors[0][0].toString(), "k");
    EXPECT_EQ(errors[0][2].toString(), "The value 13 of 'k' is refused.");

    // No answer comes for this value, so the reason names the endpoint and the row returns to "x".
    EXPECT_TRUE(client_.set("b", "hush"));
    EXPECT_EQ(row_value("b").toString(), "x");
    ASSERT_EQ(errors.count(), 2);
    EXPECT_EQ(errors[1][2].toString().toStdString(), "No reply from '" + endpoint_ + "'.");
    // Neither value was sent again.
    EXPECT_EQ(requests().size(), 3u);
}

} // namespace
