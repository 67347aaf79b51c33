/*
 * Stores a node's label and emits labelChanged only when the text really differs.
 */
#include "keldo/ext/qan/node.h"

namespace qan
{

Node::Node(QObject* parent) : QObject(parent) {}

Node::~Node() = default;

void Node::setLabel(const QString& label)
{
    if (label_ == label)
        return;
    label_ = label;
    emit labelChanged();
}

} // namespace qan
