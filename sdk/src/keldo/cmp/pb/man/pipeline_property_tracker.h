// Keeps a stored pipeline in step with the property values that its running
// components change, as far as the pipeline names those properties. The
// pipeline is shared with whoever reads it, behind a reader/writer lock.
#pragma once

#include "keldo/cmp/component.h"
#include "keldo/pb/controlmessages/v1/Pipeline.pb.h"
#include "keldo/reader_writer_safe.h"

#include <memory>

namespace keldo::cmp::pb::man
{

// The pipeline as the tracker and its readers share it: readers take
// read(), the tracker writes under write().
using Pipeline_safe = Reader_writer_safe<keldo::pb::controlmessages::v1::Pipeline>;

class Pipeline_property_tracker
{
  public:
    // A null pipeline throws keldo::Invalid_pointer. The tracker keeps
    // neither the pipeline nor the components alive.
    explicit Pipeline_property_tracker(const std::shared_ptr<Pipeline_safe>& pipeline);
    // Disconnects from every component; changes no longer reach the pipeline.
    ~Pipeline_property_tracker();
    Pipeline_property_tracker(const Pipeline_property_tracker&) = delete;
    Pipeline_property_tracker& operator=(const Pipeline_property_tracker&) = delete;

    // From now on a changed value of one of the component's properties, or a
    // replaced property, is written into the pipeline's definition of the
    // component's instance id. A null component throws keldo::Invalid_pointer,
    // an instance id tracked already keldo::cntr::Map_insertion_failure.
    // Called before the components run.
    void track_component(const std::shared_ptr<Component>& component);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace keldo::cmp::pb::man
