#include "platform/sim/code_map.h"

#include <algorithm>

namespace sim {

void code_map::place(uint64_t base, std::shared_ptr<const built_image> image) {
    const uint64_t end = base + image->bytes.size();
    std::erase_if(placed_, [&](const std::shared_ptr<const placement>& p) {
        return p->base < end && base < p->base + p->image->bytes.size();
    });
    placed_.push_back(std::make_shared<const placement>(placement{base, std::move(image)}));
}

code_map::found code_map::find(uint64_t addr,
                               const std::shared_ptr<const placement>& running) const {
    const auto in = [](const std::shared_ptr<const placement>& p, uint64_t offset) -> found {
        auto it = p->image->entries.find(offset);
        return {p, it != p->image->entries.end() ? &it->second : nullptr};
    };
    if (running && addr < running->image->bytes.size()) {
        return in(running, addr);
    }
    for (const auto& p : placed_) {
        if (p->holds(addr)) {
            return in(p, addr - p->base);
        }
    }
    return {nullptr, nullptr};
}

}  // namespace sim
