// The main of every core and helper test program.
#include "support/IsolatedHome.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    kestrova::test::isolateHome();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
