// The torvel_linkio image: header, phase list and description.
#include "images/image.h"
#include "images/start_points.h"
#include "start/reset.h"
#include "start/trap_dispatch.h"
#include "testfw/builtin_records.h"

namespace fw::linkio {

TORVEL_IMAGE_HEADER constexpr image_header header = make_header({'w', 0x28, true});

// The phase list arrives with the image's test tables; until then the image has none.
TORVEL_TEST_TABLE_POINTER const phase_record* const test_table = nullptr;

}  // namespace fw::linkio

namespace fw {
#if !defined(TORVEL_SPARC64)
extern const image_desc linkio_image = {"torvel_linkio",
                                        &linkio::header,
                                        nuvaro_start_point,
                                        linkio::test_table,
                                        trap_entry,
                                        nullptr,
                                        builtin_test_records,
                                        builtin_subtest_records,
                                        &reset_entries_of<linkio::torvel_main>};
#endif
}  // namespace fw
