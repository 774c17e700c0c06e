// Reading the placed image's tables through the port.
#include "sc/placed_tables.h"

#include <algorithm>

namespace sc {

tables::image_tables read_placed_tables(board_port& port, const board_desc& board,
                                        uint64_t image_base) {
    uint64_t size = max_image_size;
    for (const memory_desc& m : board.memory) {
        // Subtracting avoids overflow in m.base + m.size. An image 8 MB into a 32 MB range leaves
        // 24 MB to walk.
        if (image_base >= m.base && image_base - m.base < m.size) {
            size = std::min(size, m.base + m.size - image_base);
        }
    }
    // The reader's addresses count from the image's start, so the callback adds image_base.
    return tables::read_tables(
        tables::image_source{size, [&port, image_base](uint64_t addr, uint8_t* dst, size_t n) {
                                 port.read(image_base + addr, dst, n);
                             }});
}

}  // namespace sc
