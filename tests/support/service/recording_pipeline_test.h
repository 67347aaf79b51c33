// The recording fixture configured for one pipeline of the built plugins
// that writes "out.dat" into a recording location: the test hands it the
// settings and gets back the data file it wrote.
#pragma once

#include "support/service/recording_service_test.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

namespace keldo::test
{

class Recording_pipeline_test : public Recording_service_test
{
  protected:
    using Recording_service_test::Recording_service_test;

    // The data file of at least `records` records that the pipeline of the
    // settings wrote into one of out_root's folders within `wait`, or an
    // empty path once the failure is reported (see record_into).
    std::filesystem::path record(const std::string& settings, const std::string& name,
                                 const std::filesystem::path& out_root, std::size_t records,
                                 std::chrono::seconds wait)
    {
        return record_into(settings, name, out_root, "out", records, wait);
    }
};

} // namespace keldo::test
