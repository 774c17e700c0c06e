// The torvel_cagedpci image: header, phase list and description.
#include "images/image.h"
#include "images/start_points.h"
#include "start/reset.h"
#include "start/trap_dispatch.h"
#include "testfw/builtin_records.h"

namespace fw::cagedpci {

TORVEL_IMAGE_HEADER constexpr image_header header = make_header({'i', 0x27, false});

// The phase list arrives with the image's test tables; until then the image has none.
TORVEL_TEST_TABLE_POINTER const phase_record* const test_table = nullptr;

}  // namespace fw::cagedpci

namespace fw {
#if !defined(TORVEL_SPARC64)
extern const image_desc cagedpci_image = {"torvel_cagedpci",
                                          &cagedpci::header,
                                          pci_start_point,
                                          cagedpci::test_table,
                                          trap_entry,
                                          nullptr,
                                          builtin_test_records,
                                          builtin_subtest_records,
                                          &reset_entries_of<torvel_main>};
#endif
}  // namespace fw
