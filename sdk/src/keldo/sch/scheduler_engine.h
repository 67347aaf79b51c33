// What the scheduler engine node drives one pipeline through: initialise,
// start and stop all of its components, and read its graph and throughput.
#pragma once

#include <string>
#include <vector>

namespace keldo::pb::controlmessages::v1
{
class GetConnectionStatisticsResponseMessage;
}

namespace keldo::sch
{

class Scheduler_data;

// Values of an engine's state.
namespace engine_state
{
constexpr int built = 0;
constexpr int initialized = 1;
constexpr int running = 2;
constexpr int stopping = 3;
} // namespace engine_state

// Every operation may be called from any thread; the life-cycle operations
// run one at a time.
class Scheduler_engine
{
  public:
    // Stops a running pipeline first.
    virtual ~Scheduler_engine() = default;
    // Initialises every component once; true also when done already.
    virtual bool initialize() = 0;
    // Starts every component (again after a stop); false leaves the pipeline
    // initialised, with its components stopped again.
    virtual bool start() = 0;
    // Stops every component of a running (or stopping) pipeline; the
    // instance ids of those whose stop did not return within the engine's
    // bound (component_step_bound), which stop on by themselves while the
    // engine is no longer running. The engine lives on until they are done,
    // whoever lets it go.
    virtual std::vector<std::string> stop() = 0;
    // Shuts the pipeline's inputs off ahead of a stop; a start resumes them.
    virtual void begin_stopping() = 0;
    virtual Scheduler_data& data() = 0;
    // Fills the statistics of the last measured window; false when the
    // engine measures nothing.
    virtual bool connection_statistics(
        keldo::pb::controlmessages::v1::GetConnectionStatisticsResponseMessage& response) = 0;
};

} // namespace keldo::sch
