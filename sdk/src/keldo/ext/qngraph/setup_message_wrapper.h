// A projection set-up message for QML, read and edited field by field, by
// field name, through protobuf reflection. A root wrapper owns one whole
// set-up; message fields are handed out as child wrappers over the
// sub-messages inside it. A child answers like a wrapper without a message
// once its root has replaced or dropped the set-up it points into, once a
// `remove` has taken out the message it wraps (or one that holds it), and once
// its root is destroyed.
#pragma once

#include "keldo/pb/projection/Setup.pb.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <vector>

namespace keldo::prj::qt::model
{
class QSetup;
}

namespace keldo::ext::qngraph
{

class Setup_message_wrapper : public QObject
{
    Q_OBJECT

  public:
    // Owns and wraps a new, empty set-up.
    explicit Setup_message_wrapper(QObject* parent = nullptr);
    ~Setup_message_wrapper() override;
    Setup_message_wrapper(const Setup_message_wrapper&) = delete;
    Setup_message_wrapper& operator=(const Setup_message_wrapper&) = delete;

    Q_INVOKABLE void create();
    Q_INVOKABLE bool has_message() const;
    Q_INVOKABLE void clear();
    // Merges into the owned set-up (protobuf merge), or takes it when the
    // wrapper owns none.
    void merge(std::shared_ptr<keldo::pb::projection::Setup> setup);

    // Export: the set-up gathered from its scenes (new uid, 1.0.0), keeping
    // its metadata and the elements no scene reaches yet. "null" and empty
    // bytes when the wrapper owns no set-up.
    // Initialises the set-up item from the owned set-up; nothing without one.
    Q_INVOKABLE void initializeQSetup(keldo::prj::qt::model::QSetup* qsetup);
    Q_INVOKABLE QString to_json();
    Q_INVOKABLE QByteArray to_kbs();
    // Import, gathered the same way; text or bytes that do not convert
    // change nothing.
    Q_INVOKABLE void fromJson(const QString& json, bool merge = false);
    Q_INVOKABLE void fromKbs(const QByteArray& kbs, bool merge = false);
    // A panorama-stitcher project script; path (a URL) names the script's
    // file, whose folder holds the images. A refused script changes nothing
    // and its report is logged.
    Q_INVOKABLE void fromPto(const QString& pto, bool merge = false, const QString& path = QString());

    Q_INVOKABLE uint count(const QString& field_name) const;
    Q_INVOKABLE QVariant get(const QString& field_name, uint index = 0);
    Q_INVOKABLE QVariant exists(const QString& field_name, uint index = 0) const;
    Q_INVOKABLE bool is_repeated(const QString& field_name) const;
    Q_INVOKABLE void set(const QString& field_name, const QVariant& value, uint index = 0);
    Q_INVOKABLE QVariant add(const QString& field_name);
    Q_INVOKABLE void remove(const QString& field_name, uint index = 0);
    Q_INVOKABLE void add(const QString& field_name, const QVariant& value);

    // The owned set-up; none in a child wrapper and after clear.
    const std::shared_ptr<keldo::pb::projection::Setup>& owned() const { return owner_; }

  private:
    Setup_message_wrapper(google::protobuf::Message* message, Setup_message_wrapper* root, QObject* parent);

    // The wrapped message while it is alive, else null.
    google::protobuf::Message* message() const;
    const google::protobuf::FieldDescriptor* find(const QString& field_name, bool with_extensions) const;
    QVariant child(google::protobuf::Message* message);
    void own(std::shared_ptr<keldo::pb::projection::Setup> setup);
    // Leaves the root's set-up and becomes the root of the next one it owns.
    void become_root();
    // The live wrappers over removed, or over any message inside it, stop
    // answering.
    void forget(const google::protobuf::Message& removed);
    void take(const keldo::pb::projection::Setup& read, bool merge);

    std::shared_ptr<keldo::pb::projection::Setup> owner_;
    google::protobuf::Message* message_ = nullptr;
    // The root wrapper and the set-up generation the message belongs to.
    Setup_message_wrapper* root_ = nullptr;
    std::uint64_t generation_ = 0;
    // In a root: its live child wrappers, at any depth.
    std::vector<Setup_message_wrapper*> children_;
};

} // namespace keldo::ext::qngraph

Q_DECLARE_METATYPE(keldo::ext::qngraph::Setup_message_wrapper*)
