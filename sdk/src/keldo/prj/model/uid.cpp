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
    // A generator of its own per uid, seeded from the system's random source:
    // no state is shared between threads.
    boost::uuids::basic_random_generator<boost::random::mt19937> generator;
    return generator();
}

} // namespace keldo::prj::model
