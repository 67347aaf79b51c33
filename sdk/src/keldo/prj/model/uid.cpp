#include "keldo/prj/model/uid.h"

#include <boost/random/mersenne_twister.hpp>
#include <boost/uuid/nil_generator.hpp>
#include <boost/uuid/random_generator.hpp>

namespace keldo::prj::model
{

Uid generate_uid(bool nil)
{
    if (nil)
        return boost::uuids::nil_uuid();
    // One generator per thread, seeded once from the system's random source:
    // seeding reads 2.5 KB of it, which would cost far more than the uid.
    // No state is shared between threads.
    thread_local boost::uuids::basic_random_generator<boost::random::mt19937> generator;
    return generator();
}

} // namespace keldo::prj::model
