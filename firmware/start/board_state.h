// The firmware's global state belongs to the board that runs it. On the host one program boots
// boards one after another, and each boot starts from this cleared state, as a freshly loaded
// image does on the target.
#pragma once

namespace fw {

void reset_board_state();

}  // namespace fw
