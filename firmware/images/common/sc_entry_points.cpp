// The entry points every image offers the SC by name (host): the SC finds their addresses in the
// image's symbols, as it finds them in the cross-built image's symbol table.
#if !defined(TORVEL_SPARC64)

#include "handoff/relvin.h"
#include "images/image.h"
#include "postdb/postdb.h"
#include "xcall/xcall.h"

namespace fw {

const image_entry_point sc_entry_points[] = {
    {"download_relvin", download_relvin_call},
    {"restore_relvin", restore_relvin_call},
    {"postdb_request", postdb_request},
    {"wait_while_slaves_busy", wait_while_slaves_busy_call},
    {nullptr, nullptr},
};

}  // namespace fw

#endif
