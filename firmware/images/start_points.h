// Start points and main loops of the images. The start point is entered from image offset 0x20
// with a valid stack and never returns.
#pragma once

namespace fw {
extern "C" {
void exp_start_point();
void pci_start_point();
void nuvaro_start_point();
void exp_post_main();
void pci_post_main();
void nuvaro_post_main();
}
}  // namespace fw
