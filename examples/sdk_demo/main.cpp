// The SDK's smallest demonstration, until the service program runs pipelines.
#include "keldo/exception.h"

#include <iostream>

int main()
{
    std::cout << keldo::format("Keldo SDK: %s", "foundations").text << "\n";
    return 0;
}
