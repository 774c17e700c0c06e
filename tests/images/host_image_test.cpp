// The host builds of the images carry the same header as the cross-built ones: the SC and the
// table listing read both through the same bytes.
#include <gtest/gtest.h>

#include "expected_headers.h"
#include "tools/simport/sim_port.h"

namespace images_test {
namespace {

class HostImage : public ::testing::TestWithParam<expected_header> {};

TEST_P(HostImage, HeaderFields) {
    const auto bytes = simport::host_image_bytes(GetParam().image);
    ASSERT_TRUE(bytes.has_value()) << GetParam().image << ": no host build of this image";
    check_header(*bytes, GetParam());
}

TEST(HostImageNames, UnknownImageHasNoBytes) {
    EXPECT_FALSE(simport::host_image_bytes("torvel_none").has_value());
    EXPECT_FALSE(simport::host_image_bytes("").has_value());
}

INSTANTIATE_TEST_SUITE_P(Images, HostImage, ::testing::ValuesIn(expected_headers),
                         image_param_name{});

}  // namespace
}  // namespace images_test
