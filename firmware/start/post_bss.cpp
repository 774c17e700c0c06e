/*
 * Holds one record per processor index; an index outside the table falls back to record 0.
 */
#include "start/post_bss.h"

#include "start/identity.h"

namespace fw {

post_bss_record post_bss[max_cpus];

post_bss_record& my_bss() {
    const uint32_t pid = get_pid();
    return post_bss[pid < max_cpus ? pid : 0];
}

void reset_post_bss() {
    for (post_bss_record& r : post_bss) {
        r = post_bss_record{};
    }
}

}  // namespace fw
