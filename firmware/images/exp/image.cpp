// The torvel_exp image: header, phase list and description.
#include "images/image.h"
#include "images/start_points.h"
#include "start/reset.h"
#include "start/trap_dispatch.h"
#include "testfw/builtin_records.h"

namespace fw::exp {

TORVEL_IMAGE_HEADER constexpr image_header header = make_header({'x', 0x28, false});

// The phase list arrives with the image's test tables; until then the image has none.
TORVEL_TEST_TABLE_POINTER const phase_record* const test_table = nullptr;

}  // namespace fw::exp

namespace fw {
#if !defined(TORVEL_SPARC64)
extern const image_desc exp_image = {"torvel_exp",
                                     &exp::header,
                                     exp_start_point,
                                     exp::test_table,
                                     trap_entry,
                                     nullptr,
                                     builtin_test_records,
                                     builtin_subtest_records,
                                     &reset_entries_of<torvel_main>};
#endif
}  // namespace fw
