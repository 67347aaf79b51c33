// Console reporter that also keeps the item rate of every benchmark run, so
// that a benchmark can print its figure as a ratio against its reference.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace keldo::bench
{

class Rate_reporter : public benchmark::ConsoleReporter
{
  public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
        {
            const auto it = run.counters.find("items_per_second");
            // Repetitions also report their mean, median and spread, which
            // are not runs.
            if (!run.error_occurred && run.run_type == Run::RT_Iteration && it != run.counters.end())
                rates_[run.run_name.function_name].push_back(it->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The last rate of the named benchmark; 0 when it did not run.
    double last(const std::string& name) const
    {
        const auto it = rates_.find(name);
        return it == rates_.end() || it->second.empty() ? 0.0 : it->second.back();
    }

    // The median rate over all runs of the named benchmark; 0 when it did not run.
    double median(const std::string& name) const
    {
        const auto it = rates_.find(name);
        if (it == rates_.end() || it->second.empty())
            return 0.0;
        auto values = it->second;
        std::sort(values.begin(), values.end());
        const auto n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
    }

  private:
    std::map<std::string, std::vector<double>> rates_;
};

} // namespace keldo::bench
