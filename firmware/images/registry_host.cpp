// The host program holds all four images; the sim and the SC find them by name.
#include "images/image.h"

namespace fw {

extern const image_desc exp_image;
extern const image_desc pci_image;
extern const image_desc cagedpci_image;
extern const image_desc linkio_image;

const image_desc* const all_images[4] = {&exp_image, &pci_image, &cagedpci_image, &linkio_image};

const image_desc* find_image(const char* name) {
    for (const image_desc* d : all_images) {
        const char* a = d->name;
        const char* b = name;
        while (*a != 0 && *a == *b) {
            ++a;
            ++b;
        }
        if (*a == 0 && *b == 0) {
            return d;
        }
    }
    return nullptr;
}

}  // namespace fw
