// The hand-off's small services over SRAM the test lays out as the SC would: the link and
// global-domain mailboxes (kept failures, counts, missing messages, the tandrel platform), the
// link controller's slot, and the XCO area's slice-range record, power-on flags and
// memory-controller records.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dcb/pointers.h"
#include "fw/fw_fixture.h"
#include "handoff/handoff.h"
#include "hw/hw.h"

namespace fwtest {
namespace {

// These areas lie above the fixture's console, which ends at sram + 0x5000, so nothing written
// here can disturb the console text or the control block.
constexpr uint64_t link_msg = sram + 0x8000;
constexpr uint64_t domain_msg = sram + 0x8100;
constexpr uint64_t xco = sram + 0x9000;
// One byte of the control block. The tests write 2 for the ordinary platform and 3 for the tandrel
// one.
constexpr uint64_t platform_field = dcb_addr + 0x85;
constexpr const char* mismatch =
    "Cannot update NUVARO link POST mailbox, incompatible SC/CPU PROM images\n";

class HandoffMailbox : public fw_test {
protected:
    // The base call has to come first: it makes the fresh board that the two writes go to. A test
    // that calls use_board later loses both settings and must repeat those it needs.
    void SetUp() override {
        fw_test::SetUp();
        set_verbosity(0x40);
        write_be(platform_field, 1, 2);
    }
    // Runs `work` with the message pointers set (0 for a message the SC did not provide).
    void run_with(uint64_t link, uint64_t domain, const std::function<void()>& work) {
        // Captures by value, so the body keeps its own copies of the addresses and of `work`. The
        // pointers are set before `work` runs, in entry 0 because processor 0 runs it.
        body = [=] {
            fw::nuvaro_msg_p[0] = link;
            fw::gdomain_msg_p[0] = domain;
            fw::xco_p[0] = xco;
            work();
        };
        run_to_end();
    }
};

TEST_F(HandoffMailbox, LinkReportsModeAndDestinations) {
    // Layout used here: a status byte per link from 0, a 4-byte destination per link from 0x04,
    // the mode byte at 0x10. Link 1's destination is therefore at 0x04 + 4 * 1 = 0x08.
    write(link_msg, std::vector<uint8_t>(0x14, 0));
    write_be(link_msg + 0x04 + 4, 4, 0x12345678);
    write_be(link_msg + 0x10, 1, 0x3c);
    static uint32_t dest = 0, mode = 0, beyond = 0;
    run_with(link_msg, domain_msg, [] {
        fw::update_link_mbx(1, 0);
        fw::update_link_mbx(2, 2);
        fw::update_link_mbx(1, 3);  // no fourth link: nothing written
        dest = fw::get_dest_nodeid(1);
        mode = fw::get_nuvaro_mode();
        beyond = fw::get_dest_nodeid(3);
    });
    // Links 0 and 2 hold their values, link 1 was not reported, and byte 3 is still 0 because link
    // 3 was refused.
    EXPECT_EQ(read(link_msg, 4), (std::vector<uint8_t>{1, 0, 2, 0}));
    EXPECT_EQ(dest, 0x12345678u);
    EXPECT_EQ(mode, 0x3cu);
    // An unchecked read for link 3 would fall on 0x04 + 4 * 3 = 0x10, the mode byte, and give
    // 0x3c000000 instead of all ones.
    EXPECT_EQ(beyond, 0xffffffffu);
}

TEST_F(HandoffMailbox, AMissingMessageOrTheTandrelPlatformWritesNothing) {
    static uint32_t dest = 0, mode = 0;
    run_with(0, 0, [] {
        fw::update_link_mbx(1, 0);
        fw::update_global_domain_mbx(3, 2);
        dest = fw::get_dest_nodeid(0);
        mode = fw::get_nuvaro_mode();
    });
    // One line for each of the four calls, the two getters included, and no other text.
    EXPECT_EQ(published(), std::string(mismatch) + mismatch + mismatch + mismatch);
    EXPECT_EQ(dest, 0xffffffffu);
    EXPECT_EQ(mode, 0xffu);

    // A second run needs a fresh board, which also empties the console, so the last check sees
    // this run's output alone.
    use_board(0x14, 1);
    set_verbosity(0x40);
    write_be(platform_field, 1, 3);
    // The count byte and 18 node bytes make 0x13. The message is present this time, so the
    // platform alone must stop the write, and without a mismatch line.
    write(domain_msg, std::vector<uint8_t>(0x13, 0));
    run_with(link_msg, domain_msg, [] {
        fw::update_global_domain_mbx(3, 2);
        mode = fw::get_nuvaro_mode();
    });
    EXPECT_EQ(read(domain_msg, 0x13), std::vector<uint8_t>(0x13, 0));
    EXPECT_EQ(mode, 0xffu);
    EXPECT_EQ(published(), "");
}

TEST_F(HandoffMailbox, AFailedNodeStaysFailedAndCountsOnce) {
    // Byte 0 is the count and node n has byte 1 + n. The last of the 0x14 bytes is where node 18
    // would land (1 + 18 = 0x13), so a write past the nodes would show.
    write(domain_msg, std::vector<uint8_t>(0x14, 0));
    run_with(link_msg, domain_msg, [] {
        fw::update_global_domain_mbx(4, 2);
        fw::update_global_domain_mbx(4, 2);  // counted once
        fw::update_global_domain_mbx(4, 1);  // a failure is never overwritten
        fw::update_global_domain_mbx(7, 1);
        fw::update_global_domain_mbx(7, 2);   // 2 after 1 counts
        fw::update_global_domain_mbx(18, 2);  // no such node: nothing written
    });
    // The count goes to 1 with node 4's first failure, stays there through the repeat, the
    // attempted 1 and node 7's 1, and reaches 2 when node 7 fails.
    std::vector<uint8_t> expect(0x14, 0);
    expect[0] = 2;
    expect[1 + 4] = 2;
    expect[1 + 7] = 2;
    EXPECT_EQ(read(domain_msg, 0x14), expect);
}

TEST_F(HandoffMailbox, SlotsOnBothPlatformKinds) {
    static uint32_t got[4];
    run_with(link_msg, domain_msg, [] {
        got[0] = fw::get_nuvaro_slot(0x18);
        got[1] = fw::get_nuvaro_slot(0x19);
        got[2] = fw::get_nuvaro_slot(0x1d);
    });
    EXPECT_EQ(got[0], 6u);
    EXPECT_EQ(got[1], 6u);
    EXPECT_EQ(got[2], 8u);
    // Verbosity stays 0 on this board, as no console text is checked. Only got[0] and got[1] are
    // filled again.
    use_board(0x14, 1);
    write_be(platform_field, 1, 3);
    run_with(link_msg, domain_msg, [] {
        got[0] = fw::get_nuvaro_slot(0x88);
        got[1] = fw::get_nuvaro_slot(0x80);
    });
    EXPECT_EQ(got[0], 1u);
    EXPECT_EQ(got[1], 0u);
}

TEST_F(HandoffMailbox, XcoPowerOnFlagsAndMemoryControllerRecords) {
    write_be(xco, 8, 0x00504f4e4f505400);
    write_be(xco + 8, 8, 0xfeed);
    static int32_t found = 0, missing = 0;
    // `untouched` starts at 5 so that a failed lookup that wrote to its output would show.
    static uint64_t flags = 0, untouched = 5;
    run_with(link_msg, domain_msg, [] {
        found = fw::xco_get_pon_flags(&flags);
        fw::xco_return_local_madr(2, 0xabcd);
        fw::xco_return_local_madr(4, 0x1111);  // no bank 4
        fw::xco_return_local_macr(0x77);
        // Wiping the magic from inside the body lets one run cover both the found and the missing
        // record.
        fw::stxa(xco, fw::asi::phys_io, 0);
        missing = fw::xco_get_pon_flags(&untouched);
    });
    EXPECT_EQ(found, 0);
    EXPECT_EQ(flags, 0xfeedu);
    EXPECT_EQ(missing, -1);
    // Registers are 8 bytes apart from the area's start: bank 2 at 8 * 2 = 0x10, the control
    // register at 8 * 4 = 0x20. Banks 0 and 1 would overwrite the magic and the flags.
    EXPECT_EQ(untouched, 5u);
    // Port 0's record: four decoding registers, then the control register.
    EXPECT_EQ(read_be(xco + 0x10, 8), 0xabcdu);
    EXPECT_EQ(read_be(xco + 0x20, 8), 0x77u);
    EXPECT_NE(published().find("bank 4 is not correct!\n"), std::string::npos) << published();
    EXPECT_NE(published().find("xcobm_mcregs[0].xcom_madr[2] = "), std::string::npos);
}

// The PCI I/O controller's slice range: taken only from a record with the magic, meant for this
// processor (agent id 0 here) and this controller, with the low slice at most 17 and the high at
// most 18; anything else gives the alert lines and the null range.
TEST_F(HandoffMailbox, XcoSliceRangeOnlyFromARecordForThisProcessorAndController) {
    struct slice_case {
        const char* what;
        uint64_t magic;
        uint16_t cpu;
        uint16_t ioc;
        uint16_t low;
        uint16_t high;
        bool no_area;
        int32_t rc;
        uint32_t want_low;
        uint32_t want_high;
        std::vector<const char*> says;
    };
    constexpr uint64_t magic = 0x4943534341534d00;
    // Each rejected record breaks one condition and keeps the others valid, so a dropped check
    // fails its own case. With no area the controller id reads as 0, although the record in SRAM
    // says 0x98.
    const slice_case cases[] = {
        {"the widest range",
         magic,
         0,
         0x98,
         17,
         18,
         false,
         0,
         17,
         18,
         {"IOC LPA Range (17 - 18)\n"}},
        {"one slice", magic, 0, 0x98, 4, 5, false, 0, 4, 5, {"sip: ", "IOC LPA Range (4 - 5)\n"}},
        {"low slice 18",
         magic,
         0,
         0x98,
         18,
         18,
         false,
         -1,
         0,
         0,
         {"ERROR: Bogus IOC Slice range: 18-18\n", "Using NULL IOC LPA.\n",
          "IOC LPA Range (0 - 0)\n"}},
        {"high slice 19",
         magic,
         0,
         0x98,
         3,
         19,
         false,
         -1,
         0,
         0,
         {"ERROR: Bogus IOC Slice range: 3-19\n"}},
        {"no magic",
         0x4943534341534d01,
         0,
         0x98,
         4,
         5,
         false,
         -1,
         0,
         0,
         {"ERROR: ALERT: IOC CASM Slice checks failed:\n",
          "MAGIC:   Got 49435343.41534d01 Exp 49435343.41534d00\n",
          "CPU AID: Got 00000000 Exp 00000000\n", "IOC AID: Got 00000098 Exp 00000098\n",
          "Using NULL IOC LPA.\n"}},
        {"another processor's",
         magic,
         5,
         0x98,
         4,
         5,
         false,
         -1,
         0,
         0,
         {"CPU AID: Got 00000005 Exp 00000000\n", "Using NULL IOC LPA.\n"}},
        {"another controller's",
         magic,
         0,
         0x99,
         4,
         5,
         false,
         -1,
         0,
         0,
         {"IOC AID: Got 00000099 Exp 00000098\n", "Using NULL IOC LPA.\n"}},
        {"no area at all",
         magic,
         0,
         0x98,
         4,
         5,
         true,
         -1,
         0,
         0,
         {"ERROR: ALERT: IOC CASM Slice checks failed:\n", "CPU AID: Got 00000000 Exp 00000000\n",
          "IOC AID: Got 00000000 Exp 00000098\n"}},
    };
    for (const slice_case& c : cases) {
        SCOPED_TRACE(c.what);
        use_board(0x14, 1);
        set_verbosity(0x40);
        // The record is 16 bytes: the 8-byte magic, then four 2-byte fields for processor,
        // controller, low and high slice.
        write_be(xco, 8, c.magic);
        write_be(xco + 8, 2, c.cpu);
        write_be(xco + 0xa, 2, c.ioc);
        write_be(xco + 0xc, 2, c.low);
        write_be(xco + 0xe, 2, c.high);
        static int32_t rc = 0;
        static uint32_t low = 0, high = 0;
        static bool no_area = false;
        // Statics are initialised once for the whole loop, so the flag must be assigned anew for
        // each case. The body reaches it without a capture.
        no_area = c.no_area;
        body = [] {
            fw::xco_p[0] = no_area ? 0 : xco;
            // 7 is no case's expected bound, so a call that left the outputs alone instead of
            // writing the null range would fail.
            low = 7;
            high = 7;
            rc = fw::xco_get_ioc_lpa_base(0x98, &low, &high);
        };
        run_to_end();
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(low, c.want_low);
        EXPECT_EQ(high, c.want_high);
        for (const char* line : c.says) {
            EXPECT_NE(published().find(line), std::string::npos) << line << published();
        }
        if (c.rc == 0) {
            EXPECT_EQ(published().find("ALERT"), std::string::npos) << published();
        }
    }
}

}  // namespace
}  // namespace fwtest
