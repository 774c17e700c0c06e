// The expander image's tables as the SC lists them from the host image's bytes: one phase, the
// prologue, the register test with its three subtests and the epilogue, with their ids, time
// allowances, levels and flags. The cross-built image must list the same (bin_image_test.cpp).
#include <gtest/gtest.h>

#include "tools/simport/sim_port.h"
#include "tools/tables/listing.h"

namespace images_test {
namespace {

TEST(ExpanderTables, ListingOfTheHostImage) {
    const auto image = simport::host_image_bytes("torvel_exp");
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(tables::list_tables(*image),
              "phase \"Expander tests\" number=0 level=0x10 flags=0x1\n"
              "  test 200 \"ProPelluxR1\" time=4 level=0x10 flags=0x2\n"
              "  test 201 \"PELLUX System Register Tests\" time=120 level=0x10 flags=0x0\n"
              "    subtest 0 \"PELLUX Node Number Test\" time=30 level=0x10 flags=0x40\n"
              "    subtest 1 \"PELLUX Scratch Register Test\" time=30 level=0x10 flags=0x40\n"
              "    subtest 2 \"PELLUX CPU to SC Interrupt Test\" time=30 level=0x10 flags=0x41\n"
              "  test 202 \"EpiPelluxR1\" time=4 level=0x10 flags=0x3\n");
}

}  // namespace
}  // namespace images_test
