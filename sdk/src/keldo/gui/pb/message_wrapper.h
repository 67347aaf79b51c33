// Protobuf messages for QML: small QObjects that expose the fields of any
// message by name through reflection. Writable wrappers own or point at a
// mutable message; read-only wrappers hold a guarded message's read lock for
// their whole life. Sub-messages come back as further wrappers, children of
// the wrapper asked. Unknown names, wrong types and indexes outside a list
// fail quietly.
#pragma once

#include "keldo/pb/controlmessages/component_description_safe.h"
#include "keldo/pb/controlmessages/v1/ControlMessages.pb.h"
#include "keldo/pb/controlmessages/v1/Discovery.pb.h"
#include "keldo/pb/controlmessages/v1/SystemCatalog.pb.h"
#include "keldo/reader_writer_safe.h"

#include <google/protobuf/message.h>

#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

namespace keldo::gui::pb
{

class Message_wrapper_base : public QObject
{
    Q_OBJECT

  public:
    // Does not own the message; null is allowed.
    explicit Message_wrapper_base(google::protobuf::Message* message = nullptr, QObject* parent = nullptr);

    // Re-points the wrapper (descriptor and reflection follow).
    void set_message(google::protobuf::Message* message);
    google::protobuf::Message* message() const { return message_; }

    // Base: nothing; an owning wrapper makes a new empty message.
    Q_INVOKABLE virtual void create();
    Q_INVOKABLE bool hasMessage() const;
    // Forgets the message (an owning wrapper also releases it).
    Q_INVOKABLE virtual void clear();
    // "null" without a message.
    Q_INVOKABLE QString toJson() const;
    Q_INVOKABLE uint count(const QString& field_name) const;
    Q_INVOKABLE bool isRepeated(const QString& field_name) const;
    Q_INVOKABLE QVariant get(const QString& field_name, uint index);
    Q_INVOKABLE QVariant get(const QString& field_name);
    Q_INVOKABLE void set(const QString& field_name, const QVariant& value, uint index);
    Q_INVOKABLE void set(const QString& field_name, const QVariant& value);
    // Appends an element to a repeated message field and returns its wrapper.
    Q_INVOKABLE QVariant add(const QString& field_name);
    // Appends a value to a repeated scalar field.
    Q_INVOKABLE void add(const QString& field_name, const QVariant& value);

  private:
    google::protobuf::Message* message_ = nullptr;
    const google::protobuf::Descriptor* descriptor_ = nullptr;
    const google::protobuf::Reflection* reflection_ = nullptr;
};

// Owns its message.
template <typename T> class Message_wrapper : public Message_wrapper_base
{
  public:
    explicit Message_wrapper(QObject* parent = nullptr)
        : Message_wrapper_base(nullptr, parent), owned_(std::make_shared<T>())
    {
        set_message(owned_.get());
    }

    void create() override
    {
        auto fresh = std::make_shared<T>();
        set_message(fresh.get());
        owned_ = std::move(fresh);
    }
    void clear() override
    {
        Message_wrapper_base::clear();
        owned_.reset();
    }

    // The owned message; null after clear.
    const std::shared_ptr<T>& owned() const { return owned_; }
    void set_owned(std::shared_ptr<T> message)
    {
        set_message(message.get());
        owned_ = std::move(message);
    }

  private:
    std::shared_ptr<T> owned_;
};

class Const_message_wrapper_base : public QObject
{
    Q_OBJECT

  public:
    // Does not own the message; a null message throws keldo::Invalid_pointer.
    explicit Const_message_wrapper_base(const google::protobuf::Message* message, QObject* parent = nullptr);

    const google::protobuf::Message& message() const { return *message_; }

    Q_INVOKABLE QString toJson() const;
    Q_INVOKABLE uint count(const QString& field_name) const;
    Q_INVOKABLE QVariant get(const QString& field_name, uint index);
    Q_INVOKABLE QVariant get(const QString& field_name);
    Q_INVOKABLE bool isRepeated(const QString& field_name) const;

  private:
    const google::protobuf::Message* message_;
    const google::protobuf::Descriptor* descriptor_;
    const google::protobuf::Reflection* reflection_;
};

namespace detail
{
// The guarded message and its read lock, made before the wrapper that reads it.
template <typename Holder, typename Reader> struct Held_reader
{
    explicit Held_reader(std::shared_ptr<Holder> h) : holder(checked(std::move(h))), reader(holder->read()) {}
    static std::shared_ptr<Holder> checked(std::shared_ptr<Holder> h)
    {
        if (!h)
            throw Invalid_pointer();
        return h;
    }
    std::shared_ptr<Holder> holder;
    Reader reader;
};
} // namespace detail

// Holds the guarded message's read lock from construction to destruction:
// writers of the message wait while the wrapper lives.
template <typename Holder, typename Reader = typename Holder::reader_type>
class Safe_message_wrapper : private detail::Held_reader<Holder, Reader>, public Const_message_wrapper_base
{
  public:
    explicit Safe_message_wrapper(std::shared_ptr<Holder> holder, QObject* parent = nullptr)
        : detail::Held_reader<Holder, Reader>(std::move(holder)),
          Const_message_wrapper_base(&this->reader.get(), parent)
    {
    }

    const std::shared_ptr<Holder>& holder() const { return detail::Held_reader<Holder, Reader>::holder; }
};

using Control_message_safe = Reader_writer_safe<keldo::pb::controlmessages::v1::MessageBase>;

class Discovered_system_wrapper
    : public Message_wrapper<keldo::pb::controlmessages::v1::discovery::DiscoveredSystemMessage>
{
    Q_OBJECT

  public:
    using Message_wrapper::Message_wrapper;
};

class System_catalog_wrapper : public Message_wrapper<keldo::pb::controlmessages::v1::SystemCatalog>
{
    Q_OBJECT

  public:
    using Message_wrapper::Message_wrapper;
};

class Control_message_safe_wrapper : public Safe_message_wrapper<Control_message_safe>
{
    Q_OBJECT

  public:
    using Safe_message_wrapper::Safe_message_wrapper;
};

class Component_description_safe_wrapper : public Safe_message_wrapper<keldo::pb::Component_description_safe>
{
    Q_OBJECT

  public:
    using Safe_message_wrapper::Safe_message_wrapper;
};

// Registers the wrapper pointer types with the meta-type system (also done
// on first use by the wrappers).
void register_message_wrapper_types();

} // namespace keldo::gui::pb
