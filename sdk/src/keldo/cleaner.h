// The singleton whose release runs the process's registered clean-up functions.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace keldo
{

class Cleaner
{
  public:
    Cleaner() = default;
    // Runs every clean-up function in key order and empties the table.
    ~Cleaner();
    Cleaner(const Cleaner&) = delete;
    Cleaner& operator=(const Cleaner&) = delete;

    static std::shared_ptr<Cleaner> instance();
    // Owners of the live cleaner (0 when none is alive).
    static long use_count();

    // Adds (or replaces) the clean-up function under the key.
    static void add_clean_up(const std::string& key, std::function<void()> clean_up);
};

} // namespace keldo
