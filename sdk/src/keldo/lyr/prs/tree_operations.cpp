#include "keldo/lyr/prs/tree_operations.h"

namespace keldo::lyr::prs
{

namespace
{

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

void collect(const boost::property_tree::ptree& node, const std::vector<std::string>& segments,
             std::size_t level, std::vector<std::string>& values)
{
    const auto& segment = segments[level];
    if (level + 1 == segments.size())
    {
        const auto found = node.find(segment);
        if (found != node.not_found())
            values.push_back(found->second.data());
        return;
    }
    for (const auto& [key, child] : node)
        if (segment.empty() || key == segment)
            collect(child, segments, level + 1, values);
}

} // namespace

std::vector<std::string> values_at(const boost::property_tree::ptree& tree, const std::string& path,
                                   char separator)
{
    std::vector<std::string> values;
    if (!path.empty())
        collect(tree, segments_of(path, separator), 0, values);
    return values;
}

} // namespace keldo::lyr::prs
