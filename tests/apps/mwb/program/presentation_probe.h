// What the GUI program's presentation layer does, read without Qt (the
// layer's headers use names that Qt defines as macros).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace keldo::lyr::prs
{
class Prs_layer;
}

namespace keldo::test
{

struct Clock_reading
{
    std::int64_t ticks = 0;
    std::int32_t speed_numerator = 0;
    std::int32_t speed_denominator = 1;
};

// The clock of the layer's current build; nothing without one.
bool read_clock(const lyr::prs::Prs_layer& layer, Clock_reading& reading);

// Sources of the playback manager that have categories.
std::size_t sources_with_categories(const lyr::prs::Prs_layer& layer);

// Keeps the contents of the log messages of one header that reach the
// layer's current router from the moment it is made.
class Layer_log_watch
{
  public:
    Layer_log_watch(const lyr::prs::Prs_layer& layer, std::string header);
    ~Layer_log_watch();
    Layer_log_watch(const Layer_log_watch&) = delete;
    Layer_log_watch& operator=(const Layer_log_watch&) = delete;

    // Whether the layer had a router to watch.
    bool watching() const;
    // The content of the last such message; empty when none came.
    std::string last() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace keldo::test
