// A port on a node: a docked item with a type, a multiplicity, a label and
// an identifier; edges bind their ends to ports. A drag from a port that
// may start edges runs the graph's connector.
#pragma once

#include "keldo/ext/qan/item_reuse.h"
#include "keldo/ext/qan/node_item.h"

#include <QPointer>
#include <QQuickItem>
#include <QString>

namespace qan
{

class PortBox;

class PortItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(qan::NodeItem* nodeItem READ getNodeItem NOTIFY nodeItemChanged)
    Q_PROPERTY(Type type READ getType WRITE setType NOTIFY typeChanged)
    Q_PROPERTY(
        Multiplicity multiplicity READ getMultiplicity WRITE setMultiplicity NOTIFY multiplicityChanged)
    Q_PROPERTY(qan::NodeItem::Dock dockType READ getDockType NOTIFY dockTypeChanged)
    Q_PROPERTY(QString label READ getLabel WRITE setLabel NOTIFY labelChanged)
    Q_PROPERTY(QString id READ getId WRITE setId NOTIFY idChanged)
    Q_PROPERTY(qan::NodeItem::Connectable connectable READ getConnectable WRITE setConnectable NOTIFY
                   connectableChanged)
    Q_PROPERTY(bool selectable READ getSelectable WRITE setSelectable NOTIFY selectableChanged)

  public:
    enum class Type
    {
        InOut = 0,
        In = 1,
        Out = 2,
    };
    Q_ENUM(Type)

    enum class Multiplicity
    {
        Multiple = 0,
        Single = 1,
    };
    Q_ENUM(Multiplicity)

    explicit PortItem(QQuickItem* parent = nullptr);
    ~PortItem() override;

    NodeItem* getNodeItem() const { return node_item_; }
    Type getType() const { return type_; }
    void setType(Type type);
    Multiplicity getMultiplicity() const { return multiplicity_; }
    void setMultiplicity(Multiplicity multiplicity);
    NodeItem::Dock getDockType() const { return dock_; }
    QString getLabel() const { return label_; }
    void setLabel(const QString& label);
    QString getId() const { return id_; }
    void setId(const QString& id);
    NodeItem::Connectable getConnectable() const { return connectable_; }
    void setConnectable(NodeItem::Connectable connectable);
    bool getSelectable() const { return selectable_; }
    void setSelectable(bool selectable);

    // Whether an edge may start here (an out or in-out port that connects
    // outwards) or end here (an in or in-out port that connects inwards).
    bool acceptsOutgoing() const;
    bool acceptsIncoming() const;

  signals:
    // The item sits on another node (a reused delegate item).
    void nodeItemChanged();
    void typeChanged();
    void multiplicityChanged();
    void dockTypeChanged();
    void labelChanged();
    void idChanged();
    void connectableChanged();
    void selectableChanged();

  protected:
    void geometryChanged(const QRectF& new_geometry, const QRectF& old_geometry) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

  private:
    friend class Graph;
    friend class PortBox;

    QPointer<NodeItem> node_item_;
    Type type_ = Type::InOut;
    Multiplicity multiplicity_ = Multiplicity::Multiple;
    NodeItem::Dock dock_ = NodeItem::Dock::Left;
    QString label_;
    QString id_;
    NodeItem::Connectable connectable_ = NodeItem::Connectable::Connectable;
    bool selectable_ = true;
    bool connecting_ = false;
    Item_reuse reuse_;
    Multiplicity initial_multiplicity_ = Multiplicity::Multiple;
    NodeItem::Connectable initial_connectable_ = NodeItem::Connectable::Connectable;
    bool initial_selectable_ = true;
    // The built-in look of a port made without a delegate.
    PortBox* box_ = nullptr;
};

} // namespace qan
