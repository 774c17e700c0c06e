// The test tables of the image the SC placed, read back from the board's memory: what the
// processors will find there is what the SC walks.
#pragma once

#include "sc/board.h"
#include "sc/port.h"
#include "tools/tables/table_reader.h"

namespace sc {

// No image comes near this size; the walk reads no further than this from the image base.
inline constexpr uint64_t max_image_size = 64u << 20;

// Reads the tables of the image at `image_base` through the port. The walk stays inside the
// board's memory range that holds the image (or the first max_image_size bytes when the board
// lists no such range). Throws tables::listing_error for damaged tables.
tables::image_tables read_placed_tables(board_port& port, const board_desc& board,
                                        uint64_t image_base);

}  // namespace sc
