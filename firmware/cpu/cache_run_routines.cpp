// The routines the firmware runs from a cache, for the host image builder: each gets a body of
// its size in the image, which the installers copy into the cache.
#if !defined(TORVEL_SPARC64)

#include "cpu/cache_run_clear.h"
#include "images/image.h"
#include "xcall/xcall.h"

namespace fw {

const cache_resident_routine cache_resident_routines[] = {
    {mem_clear_loop, mem_clear_loop_bytes},
    {mem_cntl_saturation, mem_cntl_saturation_bytes},
    {nullptr, 0},
};

}  // namespace fw

#endif
