// main() of the simulator's network-lab tests: nothing runs outside the lab.
#include "sim/LabGuard.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    RequireNetworkLab(argv[0]);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
