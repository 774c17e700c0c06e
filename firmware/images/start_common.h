#pragma once

namespace fw {
// Window and trap-base set-up of every start point.
void start_point_common();
}  // namespace fw
