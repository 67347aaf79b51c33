#include "keldo/lyr/prs/tree_operations.h"

#include <functional>

namespace keldo::lyr::prs
{

namespace
{

constexpr char separator = '|';

std::vector<std::string> segments_of(const std::string& path, char separator)
{
    std::vector<std::string> segments;
    std::string::size_type start = 0;
    for (;;)
    {
        const auto end = path.find(separator, start);
        segments.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return segments;
        start = end + 1;
    }
}

// The first child with the key in the tree's own order (the tree's key index
// may order equal keys otherwise).
const Tree* first_child(const Tree& node, const std::string& key)
{
    for (const auto& [name, child] : node)
        if (name == key)
            return &child;
    return nullptr;
}

Tree* first_child(Tree& node, const std::string& key)
{
    return const_cast<Tree*>(first_child(static_cast<const Tree&>(node), key));
}

void collect(const Tree& node, const std::vector<std::string>& segments, std::size_t level,
             std::vector<std::string>& values)
{
    const auto& segment = segments[level];
    if (level + 1 == segments.size())
    {
        if (const Tree* found = first_child(node, segment))
            values.push_back(found->data());
        return;
    }
    for (const auto& [key, child] : node)
        if (segment.empty() || key == segment)
            collect(child, segments, level + 1, values);
}

// Calls the visitor with the path, key and node of every node below the
// root, depth first in child order.
void walk(const Tree& node, const std::string& path,
          const std::function<void(const std::string&, const std::string&, const Tree&)>& visit)
{
    for (const auto& [key, child] : node)
    {
        std::string child_path = path;
        if (key.empty())
            child_path += separator;
        else
        {
            if (!child_path.empty())
                child_path += separator;
            child_path += key;
        }
        visit(child_path, key, child);
        walk(child, child_path, visit);
    }
}

void walk_named(const Tree& tree, const std::function<void(const std::string&, const Tree&)>& visit)
{
    walk(tree, std::string(),
         [&](const std::string& path, const std::string& key, const Tree& node)
         {
             if (!key.empty())
                 visit(path, node);
         });
}

// The node at the segments, each level the first child of its key; the
// missing ones are appended on the way.
Tree& force(Tree& tree, const std::vector<std::string>& segments, std::size_t count)
{
    Tree* node = &tree;
    for (std::size_t level = 0; level < count; ++level)
    {
        Tree* next = first_child(*node, segments[level]);
        if (!next)
            next = &node->push_back({segments[level], Tree()})->second;
        node = next;
    }
    return *node;
}

void put_at(Tree& tree, const std::string& path, const std::string& value)
{
    const auto segments = segments_of(path, separator);
    force(tree, segments, segments.size()).data() = value;
}

void add_at(Tree& tree, const std::string& path, const std::string& value)
{
    const auto segments = segments_of(path, separator);
    force(tree, segments, segments.size() - 1).push_back({segments.back(), Tree(value)});
}

bool exists_at(const Tree& tree, const std::string& path)
{
    const Tree* node = &tree;
    for (const auto& segment : segments_of(path, separator))
    {
        node = first_child(*node, segment);
        if (!node)
            return false;
    }
    return true;
}

} // namespace

std::vector<std::string> values_at(const Tree& tree, const std::string& path, char separator)
{
    std::vector<std::string> values;
    if (!path.empty())
        collect(tree, segments_of(path, separator), 0, values);
    return values;
}

bool has_value_at(const Tree& tree, const std::string& path, const std::string& value)
{
    for (const auto& found : values_at(tree, path))
        if (found == value)
            return true;
    return false;
}

Tree intersect(const Tree& a, const Tree& b)
{
    Tree result;
    walk_named(a,
               [&](const std::string& path, const Tree& node)
               {
                   if (has_value_at(b, path, node.data()))
                       put_at(result, path, node.data());
               });
    return result;
}

Tree unite(const Tree& a, const Tree& b)
{
    Tree result = a;
    walk_named(b,
               [&](const std::string& path, const Tree& node)
               {
                   if (!has_value_at(a, path, node.data()))
                       add_at(result, path, node.data());
               });
    return result;
}

Tree subtract(const Tree& a, const Tree& b)
{
    Tree result;
    walk_named(a,
               [&](const std::string& path, const Tree& node)
               {
                   if (!has_value_at(b, path, node.data()))
                       add_at(result, path, node.data());
               });
    return result;
}

bool covers(const Tree& query, const Tree& tree)
{
    const Tree common = intersect(query, tree);
    return subtract(unite(query, common), intersect(query, common)).empty();
}

Tree complete(const Tree& tree, const Tree& defaults)
{
    Tree result = tree;
    walk_named(defaults,
               [&](const std::string& path, const Tree& node)
               {
                   if (!exists_at(result, path))
                       put_at(result, path, node.data());
               });
    return result;
}

} // namespace keldo::lyr::prs
