// A controlled-service fixture driven by the client files that the test
// program's build names: KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT,
// KELDO_TEST_PROTOC and KELDO_TEST_PROTO_ROOT.
#pragma once

#include "support/service/controlled_service_test.h"

namespace keldo::test
{

#if defined(KELDO_TEST_PYTHON) && defined(KELDO_TEST_CONTROL_CLIENT) && defined(KELDO_TEST_PROTOC) &&            \
    defined(KELDO_TEST_PROTO_ROOT)

inline Python_client_files built_client_files()
{
    return {KELDO_TEST_PYTHON, KELDO_TEST_CONTROL_CLIENT, KELDO_TEST_PROTOC, KELDO_TEST_PROTO_ROOT};
}

// The fixture (Controlled_service_test or one made on it) with those files.
template <class Fixture = Controlled_service_test>
class With_built_client : public Fixture
{
  protected:
    With_built_client() : Fixture(built_client_files()) {}
};

#endif

} // namespace keldo::test
