/*
 * Turns a description made of host functions, strings and records into a flat big-endian image,
 * with maps between host pointers and image addresses. A first pass walks everything the
 * description reaches, gives each function its text address at once and only collects the data
 * objects. lay_out then places those objects behind the text, and write fills in their fields with
 * pointers turned into image addresses. The order is fixed: text has to be complete before data is
 * placed, and all addresses known before a record that refers to them is written.
 */
#include "platform/sim/image_builder.h"

#include <cstring>
#include <stdexcept>

namespace sim {

namespace {

namespace L = fw::layout;

// build stores an 8-byte pointer to the phase table at test_table_pointer, so the first function
// goes right behind it.
constexpr uint64_t text_base = L::test_table_pointer + 8;
// An ordinary function has no target code to copy; it gets one word, left zero, just to own a
// distinct address.
constexpr uint64_t code_size = 4;
constexpr uint64_t data_align = 8;
constexpr uint64_t trap_table_end = 0x6000;

// Brings the different function pointer types to one pointer type, the key under which `addresses`
// finds them.
const void* host_address(const code_entry& e) {
    return std::visit([](auto fn) { return reinterpret_cast<const void*>(fn); }, e);
}

enum class object_kind { string, phases, test_list, tests, subtests };

// A string or record array the image holds, in the order the walk found it.
struct object {
    object_kind kind;
    const void* ptr;
    size_t count;  // records (a test list counts its ending 0 entry)
    uint64_t addr = 0;
    // The size in the image, taken from the layout constants and not from the host's sizeof. A
    // string's count already includes its ending zero byte.
    uint64_t size() const {
        switch (kind) {
            case object_kind::string:
                return count;
            case object_kind::phases:
                return count * L::phase_size;
            case object_kind::test_list:
                return count * 8;
            case object_kind::tests:
                return count * L::test_size;
            case object_kind::subtests:
                return count * L::sub_size;
        }
        return 0;
    }
};

// Counts the ending record too, so two tests and a null entry give 3. The array needs at least one
// record and has to contain an ending one, since nothing else stops the loop.
template <class T, class Last>
size_t count_until_last(const T* records, Last last) {
    size_t n = 1;
    while (!last(records[n - 1])) {
        ++n;
    }
    return n;
}

// Good for one build, which moves the result out. It keeps a reference to the description, which
// has to outlive it.
class image_writer {
public:
    explicit image_writer(const fw::image_desc& d) : desc_(d) {}
    built_image build();

private:
    // First pass: find every function, string and record the image reaches. A function takes
    // `size` bytes of text (a cache-resident routine its body).
    void add_function(code_entry e, uint64_t size = code_size);
    void add_string(const char* s);
    void add_phases(const fw::phase_record* p);
    void add_test_list(fw::test_list list);
    // A record array up to its last-record flag, or with `single` one record alone (the
    // built-in records of an image description, which need not carry that flag).
    void add_tests(const fw::test_record* t, bool single = false);
    void add_subtests(const fw::subtest_record* s, bool single = false);
    // Registers an object whose elements of `elem_size` bytes start at `ptr`; false when the
    // object is already in the image.
    bool add_object(object_kind kind, const void* ptr, size_t count, uint64_t elem_size);

    // Second pass: the bytes.
    void lay_out();
    void write(const object& o);
    uint64_t addr_of(const void* p) const;
    void put(uint64_t at, uint64_t v, unsigned size);

    const fw::image_desc& desc_;
    built_image out_;
    std::vector<object> objects_;
    // Where a host pointer lands: an index into `objects_` and a byte offset inside that object.
    // It becomes an address only in lay_out.
    struct place {
        size_t object;
        uint64_t offset;
    };
    std::unordered_map<const void*, place> places_;
    // The next free text address; it only grows, and data starts from its final value.
    uint64_t text_end_ = text_base;
};

void image_writer::add_function(code_entry e, uint64_t size) {
    const void* host = host_address(e);
    // The first registration decides the size. Cache-resident routines are therefore added before
    // the phases: a subtest naming the same function later finds it present and cannot shrink it
    // to one word.
    if (host == nullptr || out_.addresses.count(host) != 0) {
        return;
    }
    out_.addresses[host] = text_end_;
    out_.entries[text_end_] = e;
    // Rounds up to whole words, so a 10-byte body takes 12.
    text_end_ += (size + code_size - 1) / code_size * code_size;
}

bool image_writer::add_object(object_kind kind, const void* ptr, size_t count, uint64_t elem_size) {
    // Besides avoiding duplicates, the false result stops the callers from walking a shared array
    // again.
    if (ptr == nullptr || places_.count(ptr) != 0) {
        return false;
    }
    const size_t index = objects_.size();
    objects_.push_back({kind, ptr, count});
    // Each record of an array gets its own key, so a pointer into the middle resolves as well; a
    // string is known by its start only. The offset counts in host element sizes and is later
    // added to an image address, so host and layout record sizes have to agree.
    for (size_t i = 0; i < (kind == object_kind::string ? 1 : count); ++i) {
        places_.emplace(static_cast<const uint8_t*>(ptr) + i * elem_size,
                        place{index, i * elem_size});
    }
    return true;
}

void image_writer::add_string(const char* s) {
    if (s != nullptr) {
        add_object(object_kind::string, s, std::strlen(s) + 1, 1);
    }
}

void image_writer::add_subtests(const fw::subtest_record* s, bool single) {
    if (s == nullptr) {
        return;
    }
    const size_t n = single ? 1 : count_until_last(s, [](const fw::subtest_record& r) {
        return (r.flags & fw::sub_last) != 0;
    });
    if (!add_object(object_kind::subtests, s, n, sizeof *s)) {
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        add_function(s[i].fn);
        add_string(s[i].name);
    }
}

void image_writer::add_tests(const fw::test_record* t, bool single) {
    if (t == nullptr) {
        return;
    }
    const size_t n = single ? 1 : count_until_last(t, [](const fw::test_record& r) {
        return (r.flags & fw::test_last) != 0;
    });
    if (!add_object(object_kind::tests, t, n, sizeof *t)) {
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        add_string(t[i].name);
        add_subtests(t[i].subtests);
    }
}

void image_writer::add_test_list(fw::test_list list) {
    if (list == nullptr) {
        return;
    }
    const size_t n = count_until_last(list, [](const fw::test_record* r) { return r == nullptr; });
    if (!add_object(object_kind::test_list, list, n, sizeof(fw::test_record*))) {
        return;
    }
    // Stops before the ending null entry, which is still part of the object and becomes the 0 that
    // ends the list in the image.
    for (size_t i = 0; i + 1 < n; ++i) {
        add_tests(list[i]);
    }
}

void image_writer::add_phases(const fw::phase_record* p) {
    if (p == nullptr) {
        return;
    }
    const size_t n = count_until_last(
        p, [](const fw::phase_record& r) { return (r.flags & fw::phase_last) != 0; });
    if (!add_object(object_kind::phases, p, n, sizeof *p)) {
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        add_string(p[i].name);
        add_test_list(p[i].tests);
    }
}

// Null and unknown pointers both give 0. Functions can be looked up as soon as they are added,
// strings and records only after lay_out.
uint64_t image_writer::addr_of(const void* p) const {
    if (p == nullptr) {
        return 0;
    }
    auto it = out_.addresses.find(p);
    return it != out_.addresses.end() ? it->second : 0;
}

// Most significant byte first, whatever the host's order: 0x1234 in two bytes puts 0x12 at `at`
// and 0x34 after it. Bits above `size` bytes are dropped, and the target has to lie inside
// `bytes`.
void image_writer::put(uint64_t at, uint64_t v, unsigned size) {
    for (unsigned i = 0; i < size; ++i) {
        out_.bytes[at + i] = static_cast<uint8_t>(v >> (8 * (size - 1 - i)));
    }
}

void image_writer::lay_out() {
    uint64_t cursor = text_end_;
    for (object& o : objects_) {
        // Rounds up to a multiple of 8: a cursor at 0x1005 gives 0x1008.
        o.addr = (cursor + data_align - 1) / data_align * data_align;
        cursor = o.addr + o.size();
    }
    // Sized once, when the end is known; the zero fill also provides the padding between objects.
    out_.bytes.assign(cursor, 0);
    for (const auto& [ptr, where] : places_) {
        out_.addresses[ptr] = objects_[where.object].addr + where.offset;
    }
}

// Numbers go through put field by field because the host's byte order may differ; strings and byte
// arrays are copied as they are. The fields named zero are copied from the record too, so a value
// in them reaches the image.
void image_writer::write(const object& o) {
    switch (o.kind) {
        case object_kind::string:
            std::memcpy(out_.bytes.data() + o.addr, o.ptr, o.count);
            break;
        case object_kind::phases:
            for (size_t i = 0; i < o.count; ++i) {
                const auto& r = static_cast<const fw::phase_record*>(o.ptr)[i];
                const uint64_t a = o.addr + i * L::phase_size;
                put(a + L::phase_name, addr_of(r.name), 8);
                put(a + L::phase_tests, addr_of(r.tests), 8);
                put(a + L::phase_number, r.number, 2);
                put(a + L::phase_level, r.level, 2);
                put(a + L::phase_flags, r.flags, 2);
                put(a + L::phase_flags + 2, r.zero, 2);
            }
            break;
        case object_kind::test_list:
            for (size_t i = 0; i < o.count; ++i) {
                put(o.addr + 8 * i, addr_of(static_cast<fw::test_list>(o.ptr)[i]), 8);
            }
            break;
        case object_kind::tests:
            for (size_t i = 0; i < o.count; ++i) {
                const auto& r = static_cast<const fw::test_record*>(o.ptr)[i];
                const uint64_t a = o.addr + i * L::test_size;
                put(a + L::test_name, addr_of(r.name), 8);
                put(a + L::test_id, r.id, 2);
                std::memcpy(out_.bytes.data() + a + L::test_id + 2, r.zero0, sizeof r.zero0);
                put(a + L::test_subtests, addr_of(r.subtests), 8);
                put(a + L::test_subtests + 8, r.zero1, 2);
                put(a + L::test_time, r.time, 2);
                put(a + L::test_level, r.level, 2);
                put(a + L::test_flags, r.flags, 2);
            }
            break;
        case object_kind::subtests:
            for (size_t i = 0; i < o.count; ++i) {
                const auto& r = static_cast<const fw::subtest_record*>(o.ptr)[i];
                const uint64_t a = o.addr + i * L::sub_size;
                put(a + L::sub_fn, addr_of(reinterpret_cast<const void*>(r.fn)), 8);
                put(a + L::sub_name, addr_of(r.name), 8);
                put(a + L::sub_time, r.time, 2);
                put(a + L::sub_number, r.number, 1);
                put(a + L::sub_number + 1, r.zero, 1);
                put(a + L::sub_level, r.level, 2);
                put(a + L::sub_flags, r.flags, 2);
            }
            break;
    }
}

built_image image_writer::build() {
    add_function(desc_.start_point);
    add_function(desc_.trap_entry);
    for (const fw::cache_resident_routine* r = desc_.cache_routines;
         r != nullptr && r->fn != nullptr; ++r) {
        add_function(r->fn, r->size);
    }
    uint64_t block_at = 0;
    if (const fw::copied_code_block* b = desc_.copied_code; b != nullptr) {
        // Copied by doublewords: the block starts on a 64-byte boundary, as on the target.
        block_at = (text_end_ + 63) / 64 * 64;
        // Moves the text end up to the boundary, 100 to 128 for example, so that the block's first
        // new routine starts exactly at `block_at`.
        text_end_ = block_at;
        for (const fw::cache_resident_routine* r = b->routines; r != nullptr && r->fn != nullptr;
             ++r) {
            add_function(r->fn, r->size);
        }
        if (text_end_ - block_at > b->size) {
            throw std::logic_error("copied code block routines exceed the block's size");
        }
        // The block takes its full declared size even when its routines are shorter, which keeps
        // later functions out of it.
        text_end_ = block_at + b->size;
        out_.copied_blocks.emplace_back(block_at, b->size);
    }
    for (const fw::image_entry_point* e = desc_.entry_points; e != nullptr && e->name != nullptr;
         ++e) {
        add_function(e->fn);
    }
    // Phases come before the built-in records. A built-in record that also begins an array would
    // otherwise be registered alone, add_object would then refuse the array, and its other records
    // would be left out.
    add_phases(desc_.phases);
    for (const fw::test_record* const* t = desc_.builtin_tests; t != nullptr && *t != nullptr;
         ++t) {
        add_tests(*t, true);
    }
    for (const fw::subtest_record* const* s = desc_.builtin_subtests; s != nullptr && *s != nullptr;
         ++s) {
        add_subtests(*s, true);
    }

    // Two adjacent words behind the last function. They have to be taken before lay_out, which
    // starts the data at the text end.
    out_.entry_instruction = text_end_;
    out_.step_marker = text_end_ + code_size;
    text_end_ += 2 * code_size;

    lay_out();
    if (desc_.header != nullptr) {
        std::memcpy(out_.bytes.data(), desc_.header->bytes, L::header_size);
        // Here 0 is a real address, the same value addr_of gives for an unknown pointer.
        out_.addresses[desc_.header] = 0;
    }
    put(L::test_table_pointer, addr_of(desc_.phases), 8);
    for (const object& o : objects_) {
        write(o);
    }
    // A cache-resident routine's body: each word holds its own image address, so that the copy
    // in a cache names the routine and the place in it (cache_model.h).
    for (const fw::cache_resident_routine* r = desc_.cache_routines;
         r != nullptr && r->fn != nullptr; ++r) {
        const uint64_t at = addr_of(reinterpret_cast<const void*>(r->fn));
        for (uint64_t o = 0; at != 0 && o < r->size; o += code_size) {
            put(at + o, at + o, code_size);
        }
    }

    put(out_.entry_instruction, fw::debugger_entry_word, code_size);
    put(out_.step_marker, fw::debugger_marker_word, code_size);

    // Fills the whole block with its own addresses, including the tail that no routine uses.
    for (const auto& [at, size] : out_.copied_blocks) {
        for (uint64_t o = 0; o < size; o += code_size) {
            put(at + o, at + o, code_size);
        }
    }

    if (desc_.start_point != nullptr) {
        // Slots go into `entries` only. The function keeps its text address in `addresses`, so it
        // can be entered at several places but has one image address.
        out_.entries[L::start_slot] = desc_.start_point;
    }
    if (desc_.trap_entry != nullptr) {
        for (uint64_t slot = L::start_slot + trap_slot_size; slot < trap_table_end;
             slot += trap_slot_size) {
            // Left out here, so without reset entries this loop gives the slot no function.
            if (slot != upper_power_on_slot) {
                out_.entries[slot] = desc_.trap_entry;
            }
        }
    }
    // Runs after the trap loop because these assignments have to replace the trap entry in any
    // slot both cover.
    if (desc_.resets != nullptr) {
        const fw::reset_entries& r = *desc_.resets;
        out_.entries[upper_power_on_slot] = r.poweron;
        const fw::start_fn by_kind[] = {r.watchdog, r.external, r.software, r.red_state};
        for (const uint64_t half : {uint64_t{0}, uint64_t{L::trap_table_upper}}) {
            // The kind is both the slot number and, less 2, the index: kind 3 takes by_kind[1],
            // the external reset, at three slots into each half.
            for (uint64_t kind = 2; kind <= 5; ++kind) {
                out_.entries[half + kind * trap_slot_size] = by_kind[kind - 2];
            }
        }
    }
    for (const fw::image_entry_point* e = desc_.entry_points; e != nullptr && e->name != nullptr;
         ++e) {
        out_.symbols[e->name] = addr_of(reinterpret_cast<const void*>(e->fn));
    }
    // A member is not moved by a plain return, so the move avoids copying the bytes and maps.
    return std::move(out_);
}

}  // namespace

built_image build_image(const fw::image_desc& desc) { return image_writer(desc).build(); }

}  // namespace sim
