#include "keldo/util/path_containment.h"

#include <deque>
#include <system_error>

namespace keldo::util
{

namespace fs = std::filesystem;

namespace
{
// As many links as the kernel follows in one walk.
constexpr int maximum_links = 40;

// The components of a path to walk, "." and empty ones left out.
void push_front_components(std::deque<fs::path>& pending, const fs::path& path)
{
    std::deque<fs::path> parts;
    for (const auto& part : path.relative_path())
    {
        if (!part.empty() && part != ".")
            parts.push_back(part);
    }
    pending.insert(pending.begin(), parts.begin(), parts.end());
}
} // namespace

std::optional<fs::path> resolve_path(const fs::path& path)
{
    if (path.empty())
        return std::nullopt;
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error)
        return std::nullopt;

    fs::path resolved = absolute.root_path();
    std::deque<fs::path> pending;
    push_front_components(pending, absolute);
    bool missing = false;
    int links = 0;
    while (!pending.empty())
    {
        const fs::path part = std::move(pending.front());
        pending.pop_front();
        if (part == "..")
        {
            // Below a missing folder the kernel finds nothing to go back from.
            if (missing)
                return std::nullopt;
            resolved = resolved.parent_path();
            continue;
        }
        fs::path next = resolved / part;
        if (missing)
        {
            resolved = std::move(next);
            continue;
        }
        const fs::file_status status = fs::symlink_status(next, error);
        if (error && status.type() != fs::file_type::not_found)
            return std::nullopt;
        if (status.type() == fs::file_type::not_found)
        {
            missing = true;
            resolved = std::move(next);
            continue;
        }
        if (status.type() != fs::file_type::symlink)
        {
            resolved = std::move(next);
            continue;
        }
        if (++links > maximum_links)
            return std::nullopt;
        const fs::path target = fs::read_symlink(next, error);
        if (error)
            return std::nullopt;
        // The target is walked in place of the link, from the root when it
        // is absolute, else from the folder that holds the link.
        if (target.is_absolute())
            resolved = target.root_path();
        push_front_components(pending, target);
    }
    return resolved;
}

bool is_within(const fs::path& resolved, const fs::path& resolved_root)
{
    auto part = resolved.begin();
    for (auto root_part = resolved_root.begin(); root_part != resolved_root.end(); ++root_part, ++part)
    {
        // A trailing separator of the root leaves one empty component.
        if (root_part->empty() && std::next(root_part) == resolved_root.end())
            break;
        if (part == resolved.end() || *part != *root_part)
            return false;
    }
    return true;
}

std::optional<fs::path> confine_path(const fs::path& path, const fs::path& root)
{
    const auto resolved_root = resolve_path(root);
    const auto resolved = resolve_path(path);
    if (!resolved_root || !resolved || !is_within(*resolved, *resolved_root))
        return std::nullopt;
    return resolved;
}

std::vector<fs::path> resolve_roots(const std::vector<fs::path>& roots)
{
    std::vector<fs::path> resolved;
    for (const auto& root : roots)
        if (auto found = resolve_path(root))
            resolved.push_back(std::move(*found));
    return resolved;
}

bool path_inside(const fs::path& path, const std::vector<fs::path>& resolved_roots)
{
    const auto candidate = resolve_path(path);
    if (!candidate)
        return false;
    for (const auto& root : resolved_roots)
        if (is_within(*candidate, root))
            return true;
    return false;
}

} // namespace keldo::util
