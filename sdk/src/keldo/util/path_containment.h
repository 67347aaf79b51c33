// Confining paths to a root folder. A path is resolved the way the kernel
// walks it, component by component, following every link where it meets it,
// so that neither a link inside the root nor a ".." after a link or after a
// missing folder can lead out of the root unnoticed.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace keldo::util
{

// The absolute path without links, "." or "..": every existing component
// that is a link is replaced by its target and a ".." goes to the parent of
// the folder reached so far. The part from the first missing component on is
// kept as written; a ".." there is refused, since the kernel could not walk
// it either. Nothing for an empty path, a ".." after a missing component, a
// link that cannot be read, more than 40 links on the way, or a component
// that cannot be examined.
std::optional<std::filesystem::path> resolve_path(const std::filesystem::path& path);

// Whether the resolved path is the resolved root or lies below it, comparing
// whole components. Both must be forms that resolve_path returned.
bool is_within(const std::filesystem::path& resolved, const std::filesystem::path& resolved_root);

// The resolved form of the path when it is the root or lies below it, both
// resolved; nothing otherwise.
std::optional<std::filesystem::path> confine_path(const std::filesystem::path& path,
                                                  const std::filesystem::path& root);

// The resolved forms of the roots; a root that cannot be resolved is left out.
std::vector<std::filesystem::path> resolve_roots(const std::vector<std::filesystem::path>& roots);

// Whether the path, resolved, is one of the roots or lies below one; the
// roots in the form that resolve_roots gives.
bool path_inside(const std::filesystem::path& path, const std::vector<std::filesystem::path>& resolved_roots);

} // namespace keldo::util
