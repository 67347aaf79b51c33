// The recording fixture configured for a take replayed through a pipeline of
// the built plugins (see replayed_chain.h): the test gets back the folder of
// the recording it made.
#pragma once

#include "support/service/recording_service_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

namespace keldo::test
{

class Replayed_stage_test : public Recording_service_test
{
  protected:
    using Recording_service_test::Recording_service_test;

    // Runs the pipeline of the settings until one of out_root's folders
    // holds a "<stem>.dat" of at least `records` records (see record_into);
    // `directory` is that folder. Call it under ASSERT_NO_FATAL_FAILURE.
    void replay(const std::string& settings, const std::string& name, const std::filesystem::path& out_root,
                const std::string& stem, std::size_t records, std::chrono::seconds wait,
                std::filesystem::path& directory)
    {
        const auto written = record_into(settings, name, out_root, stem, records, wait);
        ASSERT_FALSE(written.empty());
        directory = written.parent_path();
    }
};

} // namespace keldo::test
