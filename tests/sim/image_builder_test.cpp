// The host build of an image: header, test-table pointer, records read back through the
// big-endian views, the entry map and the addresses of host objects.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "sim/harness.h"

namespace simtest {
namespace {

// Reads the built bytes as the SC and the tools do.
struct byte_reader {
    // Not owned: the vector must outlive the reader and every view made from it.
    const std::vector<uint8_t>* bytes;
    uint64_t ld(uint64_t addr, unsigned n) const {
        uint64_t v = 0;
        for (unsigned i = 0; i < n; ++i) {
            // Puts the first byte highest, so 0x12, 0x34 read as 0x1234. The at() call throws past
            // the end, which turns a wild address into a test failure; str has no such check and
            // needs the offset of a terminated string.
            v = (v << 8) | bytes->at(addr + i);
        }
        return v;
    }
    uint8_t ld8(uint64_t a) const { return static_cast<uint8_t>(ld(a, 1)); }
    uint16_t ld16(uint64_t a) const { return static_cast<uint16_t>(ld(a, 2)); }
    uint64_t ld64(uint64_t a) const { return ld(a, 8); }
    std::string str(uint64_t a) const { return reinterpret_cast<const char*>(bytes->data() + a); }
};

uint32_t sub_a(uint16_t) { return 1; }
uint32_t sub_b(uint16_t) { return 2; }
void toy_start() {}
fw::trap_return toy_trap(uint32_t) { return fw::trap_return::done; }

// The arrays carry no count: the flag on the last record ends them, so a record added at the end
// must take over sub_last.
const fw::subtest_record shared_subs[] = {
    {sub_a, "alpha", 10, 1, 0, 0x7, 0},
    {sub_b, "beta", 20, 2, 0, 0x8, fw::sub_last | fw::sub_stop_on_fail},
};
const fw::subtest_record other_subs[] = {{sub_a, "alpha again", 1, 3, 0, 1, fw::sub_last}};
const fw::test_record tests[] = {
    {"first test", 0x11, {}, shared_subs, 0, 5, 0x10, 0},
    {"second test", 0x12, {}, shared_subs, 0, 6, 0x20, 0},
    {"prologue", 0x13, {}, nullptr, 0, 0, 0, fw::test_last | fw::test_pro_epi},
};
// Unlike the record arrays, a list of tests ends with a null pointer. Phases one and two share
// this list, and the first two tests share one subtest array, to show that a shared object is
// written once.
const fw::test_record* const list[] = {tests, nullptr};
const fw::phase_record phases[] = {
    {"phase one", list, 1, 0x40, 0, 0},
    {"phase two", list, 2, 0x41, fw::phase_needs_pda, 0},
    {"empty phase", nullptr, 3, 0, fw::phase_last, 0},
};
// One entry starts an array that no test refers to, the other points into the middle of an array
// that the tests already bring in.
const fw::subtest_record* const builtins[] = {other_subs, &shared_subs[1], nullptr};
const fw::image_header toy_header = fw::make_header({'w', 0x28, true});
const fw::image_desc toy = {"toy",    &toy_header, toy_start, phases,
                            toy_trap, nullptr,     nullptr,   builtins};
const fw::image_desc bare = {"bare",  &toy_header, toy_start, nullptr,
                             nullptr, nullptr,     nullptr,   nullptr};

class ImageBuilderTest : public sim_test {
protected:
    // Must stay declared before rd, which keeps a pointer to its bytes; members are initialised in
    // the order they are declared.
    sim::built_image img = sim::build_image(toy);
    byte_reader rd{&img.bytes};
    // Throws for an object the builder gave no address, so a missing object fails the test where
    // it is looked up.
    uint64_t at(const void* p) const { return img.addresses.at(p); }
};

TEST_F(ImageBuilderTest, HeaderTrapAreaAndTestTablePointer) {
    // An assertion and not an expectation, because the loop below indexes the vector without a
    // bounds check.
    ASSERT_GT(img.bytes.size(), 0x6008u);
    EXPECT_EQ(0, std::memcmp(img.bytes.data(), toy_header.bytes, 32));
    // The trap area holds no code bytes: what runs at a slot is found in the entry map, which
    // another test checks.
    for (size_t i = 0x20; i < 0x6000; ++i) {
        ASSERT_EQ(img.bytes[i], 0) << "offset " << i;
    }
    EXPECT_EQ(rd.ld64(0x6000), at(phases));
    const sim::built_image none = sim::build_image(bare);
    // An image without phases still has the pointer field, holding 0.
    EXPECT_EQ(byte_reader{&none.bytes}.ld64(0x6000), 0u);
}

TEST_F(ImageBuilderTest, RecordsReadBackThroughTheViews) {
    fw::phase_view<byte_reader> p{rd, rd.ld64(0x6000)};
    EXPECT_EQ(rd.str(p.name()), "phase one");
    EXPECT_EQ(p.number(), 1);
    EXPECT_EQ(p.level(), 0x40);
    EXPECT_FALSE(p.last());
    const fw::phase_view<byte_reader> p2 = p.next();
    EXPECT_EQ(p2.flags(), fw::phase_needs_pda);
    EXPECT_EQ(p2.tests(), p.tests());  // one list, serialised once
    const fw::phase_view<byte_reader> p3 = p2.next();
    EXPECT_TRUE(p3.last());
    EXPECT_EQ(p3.tests(), 0u);

    EXPECT_EQ(rd.ld64(p.tests() + 8), 0u);  // the list's ending entry
    fw::test_view<byte_reader> t{rd, rd.ld64(p.tests())};
    EXPECT_EQ(rd.str(t.name()), "first test");
    EXPECT_EQ(t.id(), 0x11);
    EXPECT_EQ(t.time(), 5);
    EXPECT_EQ(t.level(), 0x10);
    const fw::test_view<byte_reader> t2 = t.next();
    EXPECT_EQ(t2.subtests(), t.subtests());  // one subtest array, serialised once
    // The third record ends the array and has no subtests, so its pointer reads back as 0.
    EXPECT_TRUE(t2.next().last());
    EXPECT_EQ(t2.next().subtests(), 0u);

    fw::subtest_view<byte_reader> s{rd, t.subtests()};
    EXPECT_EQ(rd.str(s.name()), "alpha");
    EXPECT_EQ(s.time(), 10);
    EXPECT_EQ(s.number(), 1);
    EXPECT_EQ(s.level(), 7);
    EXPECT_EQ(s.fn(), at(reinterpret_cast<const void*>(&sub_a)));
    EXPECT_EQ(s.next().flags(), fw::sub_last | fw::sub_stop_on_fail);
    EXPECT_EQ(s.next().fn(), at(reinterpret_cast<const void*>(&sub_b)));
}

TEST_F(ImageBuilderTest, EveryObjectHasOneAlignedAddress) {
    // Builtin records: a separate array, and an element of an array already in the image.
    EXPECT_EQ(at(&shared_subs[1]), at(shared_subs) + fw::layout::sub_size);
    EXPECT_EQ(rd.str(rd.ld64(at(other_subs) + fw::layout::sub_name)), "alpha again");
    for (const void* p : {static_cast<const void*>(phases), static_cast<const void*>(tests),
                          static_cast<const void*>(list), static_cast<const void*>(other_subs),
                          static_cast<const void*>(tests[0].name)}) {
        EXPECT_EQ(at(p) % 8, 0u);
        EXPECT_GT(at(p), 0x6008u);
    }
    EXPECT_EQ(at(&toy_header), 0u);
}

TEST_F(ImageBuilderTest, EntryMapBindsSlotsAndFunctions) {
    EXPECT_TRUE(std::holds_alternative<fw::start_fn>(img.entries.at(0x20)));
    // Slots are 0x20 bytes apart, so 0x640 is trap type 0x32. The same types repeat from 0x4000
    // for traps taken above trap level 0, and 0x3fe0 and 0x5fe0 are the last slots of the two
    // halves.
    for (uint64_t slot : {0x40, 0x640, 0x3fe0, 0x4000, 0x4040, 0x5fe0}) {
        EXPECT_TRUE(std::holds_alternative<fw::trap_entry_fn>(img.entries.at(slot))) << slot;
    }
    EXPECT_EQ(img.entries.count(0x4020), 0u);  // the upper half's power-on slot
    EXPECT_EQ(img.entries.count(0x6000), 0u);

    // Collects the function addresses to show that they differ. They must lie after the test-table
    // pointer and before the first phase record, on the four-byte boundary of an instruction.
    std::set<uint64_t> text;
    for (const void* fn :
         {reinterpret_cast<const void*>(&toy_start), reinterpret_cast<const void*>(&toy_trap),
          reinterpret_cast<const void*>(&sub_a), reinterpret_cast<const void*>(&sub_b)}) {
        const uint64_t a = at(fn);
        EXPECT_EQ(a % 4, 0u);
        EXPECT_GE(a, 0x6008u);
        EXPECT_LT(a, at(phases));
        text.insert(a);
    }
    EXPECT_EQ(text.size(), 4u);
    // The map holds the host function under its own type; std::get throws if the slot was bound as
    // another kind of function.
    EXPECT_EQ(std::get<fw::subtest_fn>(img.entries.at(at(reinterpret_cast<const void*>(&sub_b)))),
              &sub_b);
    EXPECT_EQ(std::get<fw::start_fn>(img.entries.at(at(reinterpret_cast<const void*>(&toy_start)))),
              &toy_start);
}

TEST_F(ImageBuilderTest, TheSameTablesGiveTheSameBytes) {
    // The fixture built img from the same description, so this compares two separate builds.
    EXPECT_EQ(sim::build_image(toy).bytes, img.bytes);
}

TEST_F(ImageBuilderTest, EntryPointsAreCallableByName) {
    const sim::built_image test = sim::build_image(test_image());
    const uint64_t a = test.symbols.at("test_call");
    EXPECT_TRUE(std::holds_alternative<fw::image_call_fn>(test.entries.at(a)));
}

TEST_F(ImageBuilderTest, ImageAddrOnAProcessorGivesTheRunningImageAddresses) {
    static const int not_in_image = 0;
    // The three results start at 1, which is neither an expected address nor the 0 expected for
    // the foreign object, so a body that did not run is noticed.
    uint64_t record = 1;
    uint64_t name = 1;
    uint64_t other = 1;
    current().body = [&](unsigned) {
        record = fw::image_addr(&test_subtests[1]);
        name = fw::image_addr(test_subtests[1].name);
        other = fw::image_addr(&not_in_image);
    };
    // A separate build from the one run() places. The addresses can be compared because equal
    // tables give equal layouts, and because run() places the image at 0, where offsets and
    // addresses agree.
    const auto image = built(test_image());
    sim::board b(config());
    run(b);
    EXPECT_EQ(record, image->addresses.at(&test_subtests[1]));
    EXPECT_EQ(name, image->addresses.at(test_subtests[1].name));
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(fw::image_addr(&test_subtests[1]), 0u);  // no processor runs this thread
    // What the processor read at that address through its plain loads is the record.
    uint8_t number = 0;
    b.read(record + fw::layout::sub_number, &number, 1);
    EXPECT_EQ(number, 2);
}

}  // namespace
}  // namespace simtest
