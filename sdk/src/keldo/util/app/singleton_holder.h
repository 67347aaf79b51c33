// The entry point's owner of every host singleton: creates them in order,
// releases them in reverse, then reports those that somebody still holds.
// The entry point names the singletons (keldo/app/host_singletons.h).
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <vector>

namespace keldo::util::app
{

// One host singleton as the holder creates and reports it.
struct Host_singleton
{
    const char* report_name;
    std::function<std::shared_ptr<void>()> acquire;
    std::function<long()> use_count;
};

// Prints "Error: <name> use count is not zero but <n>." for every host
// singleton that still has owners.
void report_live_singletons(std::ostream& out, const std::vector<Host_singleton>& singletons);

// Prints the report when it is destroyed.
class Singleton_use_report
{
  public:
    Singleton_use_report(std::ostream& out, std::vector<Host_singleton> singletons);
    ~Singleton_use_report();
    Singleton_use_report(const Singleton_use_report&) = delete;
    Singleton_use_report& operator=(const Singleton_use_report&) = delete;

  private:
    std::ostream& out_;
    std::vector<Host_singleton> singletons_;
};

class Singleton_holder
{
  public:
    // Acquires the singletons in order; an accessor that yields nothing
    // throws keldo::Invalid_pointer.
    explicit Singleton_holder(const std::vector<Host_singleton>& singletons);
    // Releases from the last created to the first.
    ~Singleton_holder();
    Singleton_holder(const Singleton_holder&) = delete;
    Singleton_holder& operator=(const Singleton_holder&) = delete;

  private:
    void release() noexcept;

    std::vector<std::shared_ptr<void>> singletons_;
};

// The report object and the holder; members end in reverse, so the report
// is printed after the holder has let go of everything. Once the holder has
// them, the application info (one of the singletons) gets its machine
// identifier.
struct Singleton_holder_with_report
{
    Singleton_holder_with_report(std::ostream& out, const std::vector<Host_singleton>& singletons);

    Singleton_use_report report;
    Singleton_holder holder;
};

// The entry point's first step, with the host singletons it names; the
// report goes to standard output.
std::unique_ptr<Singleton_holder_with_report>
create_singleton_holder(const std::vector<Host_singleton>& singletons);

} // namespace keldo::util::app
