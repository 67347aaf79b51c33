// A node of a graph: its label, its item and the edges that leave and reach
// it. The graph owns nodes (shared pointers) and their items.
#pragma once

#include "keldo/ext/qan/node_item.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

namespace qan
{

class Edge;
class Graph;
class Group;

class Node : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString label READ getLabel WRITE setLabel NOTIFY labelChanged)
    Q_PROPERTY(qan::NodeItem* item READ getItem CONSTANT)
    Q_PROPERTY(qan::Graph* graph READ getGraph CONSTANT)
    Q_PROPERTY(qan::Group* group READ getGroup NOTIFY groupChanged)

  public:
    explicit Node(QObject* parent = nullptr);
    ~Node() override;

    QString getLabel() const { return label_; }
    void setLabel(const QString& label);

    NodeItem* getItem() const { return item_; }
    Graph* getGraph() const { return graph_; }
    Group* getGroup() const { return group_; }

    const std::vector<Edge*>& getInEdges() const { return in_edges_; }
    const std::vector<Edge*>& getOutEdges() const { return out_edges_; }
    Q_INVOKABLE int getInDegree() const { return static_cast<int>(in_edges_.size()); }
    Q_INVOKABLE int getOutDegree() const { return static_cast<int>(out_edges_.size()); }

  signals:
    void labelChanged();
    void groupChanged();

  private:
    friend class Graph;

    QString label_;
    QPointer<NodeItem> item_;
    Graph* graph_ = nullptr;
    Group* group_ = nullptr;
    std::vector<Edge*> in_edges_;
    std::vector<Edge*> out_edges_;
};

} // namespace qan
