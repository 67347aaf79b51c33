// The two guarded subjects of a component: the state lock, which guards the
// run state, and the processing lock, which serialises message processing
// against life-cycle changes. Lock order: processing before state.
#pragma once

#include "keldo/lazy_signal.h"
#include "keldo/rw_mutex.h"
#include "keldo/subject.h"

namespace keldo::cmp
{

// The event values raised when a writer access of a component subject ends.
enum class Component_change_event : int
{
    // An output was connected (processing subject).
    Output_connected = 0,
    // A life-cycle operation ended (both subjects).
    Life_cycle = 1,
    // An exclusive delivery ended (processing subject).
    Exclusive_delivery = 2,
};

// Both subjects are taken on every delivery, mostly with nobody observing:
// the signal skips its emission until observed, the mutex is the cheap one.
using Component_change_signal = keldo::Lazy_signal<keldo::Subject_signal<Component_change_event>>;
using Component_change_subject = keldo::Subject<Component_change_signal, keldo::Rw_mutex>;

class Component_subject
{
  public:
    Component_subject() = default;
    Component_subject(const Component_subject&) = delete;
    Component_subject& operator=(const Component_subject&) = delete;
    virtual ~Component_subject() = default;

    Component_change_subject& state_subject() const { return state_subject_; }
    Component_change_subject& processing_subject() const { return processing_subject_; }

  private:
    mutable Component_change_subject state_subject_;
    mutable Component_change_subject processing_subject_;
};

} // namespace keldo::cmp
