// The hand-off's preparations: the boot firmware's three locked translations as the TLBs hold
// them, the debugger hardware switched off, and the platform-information record's refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fw/fw_fixture.h"
#include "handoff/handoff.h"
#include "hw/hw.h"

namespace fwtest {
namespace {

using RelvinEntry = fw_test;

// Sets up the mappings for each case, then reads the TLB entries back through the diagnostic
// address spaces, so the check covers what the hardware holds and not just what was asked for.
TEST_F(RelvinEntry, TheBootFirmwaresTranslations) {
    struct mapping_case {
        const char* what;
        uint64_t text_pa;
        uint64_t data_pa;
        uint32_t cacheable;
        uint64_t text_word;
        uint64_t data_word;
    };
    // The cacheable flag adds 0x10 to both words: 0x64 becomes 0x74 and 0x66 becomes 0x76. In the
    // last case the offset 0x123 must be dropped, since ORed into 0x64 it would give 0x167 and
    // change the attributes.
    const mapping_case cases[] = {
        {"physically cacheable", 0x8000000, 0x9000000, 0, 0xc000000008000064, 0xe000000009000066},
        {"virtually cacheable too", 0x8080000, 0x9400000, 1, 0xc000000008080074,
         0xe000000009400076},
        {"addresses off their page keep the attributes", 0x8000123, 0x9000fff, 0,
         0xc000000008000064, 0xe000000009000066},
    };
    for (const mapping_case& c : cases) {
        SCOPED_TRACE(c.what);
        use_board(0x14, 1);
        static uint64_t itlb1 = 0, itag1 = 0, dtlb0 = 0, dtag0 = 0, dtlb1 = 0, dtag1 = 0;
        body = [&] {
            fw::setup_relvin_mapping(c.text_pa, c.data_pa, c.cacheable);
            // The address picks the TLB entry in steps of 8 bytes, so 8 reads entry 1 and 0 reads
            // entry 0.
            itlb1 = fw::ldxa(8, fw::asi::itlb_data_access);
            itag1 = fw::ldxa(8, fw::asi::itlb_tag_read);
            dtlb0 = fw::ldxa(0, fw::asi::dtlb_data_access);
            dtag0 = fw::ldxa(0, fw::asi::dtlb_tag_read);
            dtlb1 = fw::ldxa(8, fw::asi::dtlb_data_access);
            dtag1 = fw::ldxa(8, fw::asi::dtlb_tag_read);
        };
        run_to_end();
        EXPECT_EQ(itlb1, c.text_word);
        // The low 13 bits of a tag hold the context, not the address, so they are masked off
        // before comparing.
        EXPECT_EQ(itag1 & ~uint64_t{0x1fff}, 0xf0000000u);
        EXPECT_EQ(dtlb0, c.data_word);
        EXPECT_EQ(dtag0 & ~uint64_t{0x1fff}, 0xf0400000u);
        // The text is mapped in both TLBs with the same word, so it can be fetched and also read
        // as data.
        EXPECT_EQ(dtlb1, c.text_word);
        EXPECT_EQ(dtag1 & ~uint64_t{0x1fff}, 0xf0000000u);
    }
}

TEST_F(RelvinEntry, DebuggerHardwareOff) {
    // va and pa start at 1, so the zeros expected below can only come from the reads in the body.
    static uint64_t dcu = 0, va = 1, pa = 1;
    body = [] {
        fw::stxa(0, fw::asi::dcu_control, 0x1e0000f);  // watchpoint enables 24:21 and the MMUs
        fw::stxa(0x38, fw::asi::dmmu, 0x1234);
        fw::stxa(0x40, fw::asi::dmmu, 0x5678);
        fw::postdb_disable();
        dcu = fw::ldxa(0, fw::asi::dcu_control);
        va = fw::ldxa(0x38, fw::asi::dmmu);
        pa = fw::ldxa(0x40, fw::asi::dmmu);
    };
    run_to_end();
    // Only bits 24:21 are cleared: 0x1e0000f becomes 0xf, and the low four bits stay set.
    EXPECT_EQ(dcu, 0xfu);
    EXPECT_EQ(va, 0u);
    EXPECT_EQ(pa, 0u);
}

TEST_F(RelvinEntry, PlatformRecordRefusesBoardTypesWithoutTheDomainTables) {
    struct pif_case {
        uint8_t type;
        const char* says;
    };
    const pif_case cases[] = {{0, "iosram board type is not valid: 0\n"},
                              {4, "iosram board type is not valid: 4\n"},
                              {3, "Can't use Nuvaro IO sram as global IO sram!\n"}};
    for (const pif_case& c : cases) {
        SCOPED_TRACE(c.says);
        use_board(0x14, 1);
        write_be(dcb_addr + 0x12, 1, 0x40);  // error level: the message itself too
        write_be(dcb_addr + 0x89, 1, c.type);
        static uint64_t word0 = 0, word1 = 0;
        body = [] {
            // A nonzero first word tells a record left alone from one that was cleared; a refusal
            // must change neither word.
            fw::pif_info_p[0] = 0xabc;
            fw::pif_info_p[1] = 0;
            fw::setup_pif();
            word0 = fw::pif_info_p[0];
            word1 = fw::pif_info_p[1];
        };
        run_to_end();
        EXPECT_EQ(word0, 0xabcu);
        EXPECT_EQ(word1, 0u);
        // Searches for the message instead of comparing everything, so other console output around
        // it does not matter.
        EXPECT_NE(published().find(c.says), std::string::npos) << published();
    }
}

}  // namespace
}  // namespace fwtest
