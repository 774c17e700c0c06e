#include "testfw/errors.h"

#include "dcb/dcb.h"
#include "hw/hw.h"
#include "start/identity.h"
#include "start/post_bss.h"
#include "testfw/builtin_records.h"
#include "testfw/catalogue.h"
#include "testfw/components.h"
#include "testfw/printf.h"
#include "testfw/record_reader.h"
#include "testfw/records.h"

namespace fw {

namespace {

constexpr uint32_t message_level = 0x40;
constexpr uint64_t bootbus_base = 0x7fff0000000;
// Ports of the system boards; the I/O boards' ports follow.
constexpr uint32_t first_io_port = 0x18;

constexpr char tandrel_component_txt[] = "Component under test: /%s%d/P%d: %s\n";
constexpr char component_board_txt[] = "Component under test: /N%d/%s%d";
constexpr char component_cpu_txt[] = "/P%d %s\n";

// A record's name, ready for %s. Names are image addresses like the records, so a record the
// control block relocated into the boot-bus space has its name relocated with it. A name outside
// the image (the SC pointed at bytes that hold no record) reads as the empty record's name.
uint64_t name_of(uint64_t rec, uint64_t name, uint64_t empty_name) {
    if (name == 0 || name >= image_limit()) {
        return empty_name;
    }
    return name | (rec & bootbus_base);
}

void print_component(uint32_t aid, uint32_t test_id) {
    const uint64_t node = (aid >> 5) & 0x1f;
    const uint32_t port = aid & 0x1f;
    const uint64_t component = addr_of(component_name(test_id));
    if (dcb_get_platform() == platform_halvex) {
        const char* kind = (aid & 0x18) != 0 ? "IO" : "SB";
        printf(tandrel_component_txt, addr_of(kind), node, aid & 3, component);
        return;
    }
    if (port < first_io_port) {
        printf(component_board_txt, node, addr_of("SB"), port / 4);
        printf(component_cpu_txt, aid & 3, component);
    } else {
        printf(component_board_txt, node, addr_of("IB"), (port - 12) / 2);
        printf(component_cpu_txt, aid & 1, component);
    }
}

}  // namespace

void print_err_header() {
    const uint32_t pid = get_pid();
    const test_view<image_reader> test{{}, dcb_get_test_rec(pid)};
    const uint16_t id = test.id();
    if (id != 0) {
        const subtest_view<image_reader> sub{{}, dcb_get_subtest_rec(pid)};
        const test_view<image_reader> empty_test{{}, image_addr(&null_trec)};
        const subtest_view<image_reader> empty_sub{{}, image_addr(&null_subrec)};
        printf(error_header_txt, name_of(test.addr, test.name(), empty_test.name()),
               name_of(sub.addr, sub.name(), empty_sub.name()), id, sub.number());
    } else {
        printf(warning_header_txt);
    }
    print_component(dcb_get_testee_aid(pid), id);
}

void Error_func(const char* format, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4,
                uint64_t a5) {
    const uint32_t pid = get_pid();
    const uint32_t flags = dcb_get_tcflags(pid);
    if ((flags & tcf::end_loop) != 0) {
        return;
    }
    post_bss_record& bss = my_bss();
    bss.error_seen = 1;
    const uint32_t level = dcb_get_error_level(pid);
    if (level == 0) {
        return;
    }
    if ((bss.trap_flags & trap_flag_header_printed) == 0) {
        bss.trap_flags |= trap_flag_header_printed;
    } else if ((flags & tcf::every_error) == 0) {
        return;
    }
    print_err_header();
    if (level >= message_level) {
        printf(format, a1, a2, a3, a4, a5);
    }
}

void ncError_func(const char* label, uint64_t address, uint64_t expected, uint64_t observed) {
    Error_func(nc_err_txt, addr_of(label), address, expected, observed, expected ^ observed);
}

}  // namespace fw
