// The controller's register-initialisation tables, interrupt tables and the register list of
// the dump.
#include "io/tavrik/tavrik.h"

namespace fw {

namespace {
// Supplies the data that drives the controller's register tests and dumps; nothing here executes.
// Initialisation rows give an offset, an address space, the value to write, the value expected
// back and the mask of compared bits. The tavrik_gen_base*_init functions apply them in table
// order until a row whose address space is 0. The interrupt tables are generated by macros that
// derive offsets from the interrupt number, and the dump list ends at its own marker offset.
constexpr uint64_t regs = tavrik_reg::asi_regs;
constexpr uint64_t cfg = tavrik_reg::asi_config;
constexpr uint64_t all = ~uint64_t{0};
}  // namespace

// The first row's written ones must all read back as 0; its expected bit 33 lies outside the mask
// and is not compared. The 0x2010 row writes ones and expects zeros, as for bits cleared by
// writing one. A mask of 0, as at 0x2018, makes the row a plain write that cannot fail.
const tavrik_reg8 tavrik_pbmcsrbase_init[] = {
    {0x2000, regs, 0x8008007c00000000, 0x0000000200000000, 0xfff8fffdfcffffff},
    {0x2010, regs, 0xffe0000000000000, 0, 0xfff0000000000000},
    {0x2018, regs, 0, 0, 0},
    {0x2020, regs, 0, 0, all},
    {0, 0, 0, 0, 0},
};

// The first mask ends its upper half in c instead of d, so bit 32 is not compared here. Two
// further rows write ones and expect the same bits to read 0.
const tavrik_reg8 tavrik_morrin_pbmcsrbase_init[] = {
    {0x2000, regs, 0x8008007c00000000, 0x0000000200000000, 0xfff8fffcfcffffff},
    {0x2010, regs, 0xffe0000000000000, 0, 0xfff0000000000000},
    {0x2018, regs, 0, 0, 0},
    {0x2020, regs, 0, 0, all},
    {0x2300, regs, 0xfcfc000000000000, 0, 0xfcfc000000000000},
    {0x2048, regs, 0xffff, 0, 0xffff},
    {0, 0, 0, 0, 0},
};

const tavrik_reg8 tavrik_morrin_pbmcsrbase_init_rev1[] = {
    {0x2000, regs, 0x8008007c00000000, 0x0000000200000000, 0xfff8fffcfcffffff},
    {0, 0, 0, 0, 0},
};

// The first row has offset 0 and still does not end the table, since only the address space is
// tested. The ID rows write 0 and expect the fixed ID. The status mask 0xffdf leaves out bit 5, so
// both 0x280 and 0x2a0 pass.
const tavrik_reg2 tavrik_pcicfgbase2_init[] = {
    {0x00, cfg, 0, BOARD_PCI_VENDOR_ID, 0xffff},
    {0x02, cfg, 0, 0x8001, 0xffff},
    {0x04, cfg, 0x146, 0x146, 0xffff},
    {0x06, cfg, 0xf900, 0x280, 0xffdf},
    {0, 0, 0, 0, 0},
};

const tavrik_reg2 tavrik_morrin_pcicfgbase2_init[] = {
    {0x00, cfg, 0, BOARD_PCI_VENDOR_ID, 0xffff},
    {0x02, cfg, 0, 0x8002, 0xffff},
    {0x04, cfg, 0x146, 0x146, 0xffff},
    {0x06, cfg, 0xf900, 0x280, 0xffdf},
    {0, 0, 0, 0, 0},
};

// The 0x69 rows show that read-only bytes ignore a write, as each expects another value. At 0x0d
// the written 0x40 must stay.
const tavrik_reg1 tavrik_pcicfgbase1_init[] = {
    {0x08, cfg, 0x69, 0x00, 0xff},
    {0x09, cfg, 0x69, 0x00, 0xff},
    {0x0a, cfg, 0x69, 0x00, 0xff},
    {0x0b, cfg, 0x69, 0x06, 0xff},
    {0x0d, cfg, 0x40, 0x40, 0xff},
    {0x0e, cfg, 0x69, 0x00, 0xff},
    {0, 0, 0, 0, 0},
};

const tavrik_reg1 tavrik_morrin_pcicfgbase1_init[] = {
    {0x08, cfg, 0x69, 0x00, 0xff},
    {0x09, cfg, 0x69, 0x00, 0xff},
    {0x0a, cfg, 0x69, 0x00, 0xff},
    {0x0b, cfg, 0x69, 0x06, 0xff},
    {0x0d, cfg, 0x40, 0x40, 0xff},
    {0x0e, cfg, 0x69, 0x00, 0xff},
    {0, 0, 0, 0, 0},
};

const tavrik_reg8 tavrik_iommubase_init[] = {
    {0x200, regs, 2, 2, all},
    {0x208, regs, 0x2000000, 0x2000000, all},
    {0, 0, 0, 0, 0},
};

const tavrik_reg8 tavrik_stcbase_init[] = {
    {0x2800, regs, 0, 0, all},
    {0, 0, 0, 0, 0},
};

// Slot s, line l (0 ... 3 for A ... D): INO 4s + l.
#define TAVRIK_MAP(s, l, n) \
    {0x1000 + 8 * (4 * s + n), "PCI S" #s #l " Int Map Reg", 4 * s + n, 0, 0},
// For slot 2, line C the number is 4 * 2 + 2 = 10, which gives offset 0x1450 and a last field of
// 20.
#define TAVRIK_CLR(s, l, n) \
    {0x1400 + 8 * (4 * s + n), "PCI S" #s #l " Int Clr Reg", 4 * s + n, 0xa800, 2 * (4 * s + n)},
#define TAVRIK_SLOT(X, s) X(s, A, 0) X(s, B, 1) X(s, C, 2) X(s, D, 3)
// Offsets follow the slot rows' rule: 0x1000 + 8 * 0x30 = 0x1180. The macro also carries the end
// row, so it must come last in a table.
#define TAVRIK_ERROR_MAPS                                                                         \
    {0x1180, "UE Int Map Reg", 0x30, 0, 0}, {0x1188, "CE Int Map Reg", 0x31, 0, 0},               \
        {0x1190, "PCIaErr Int Map Reg", 0x32, 0, 0}, {0x1198, "PCIbErr Int Map Reg", 0x33, 0, 0}, \
        {0x11a0, "ScorvelBusErr Int Map Reg", 0x34, 0, 0}, {                                      \
        0, nullptr, 0, 0, 0                                                                       \
    }
// The last field is 2 * (INO - 32): 0x30 gives 32. The slots' fields, 0 to 62, go with 0xa800, and
// numbers from 32 up go with 0xa808.
#define TAVRIK_ERROR_CLRS                                                                       \
    {0x1580, "UE Int Clr Reg", 0x30, 0xa808, 32}, {0x1588, "CE Int Clr Reg", 0x31, 0xa808, 34}, \
        {0x1590, "PCIaErr Int Clr Reg", 0x32, 0xa808, 36},                                      \
        {0x1598, "PCIbErr Int Clr Reg", 0x33, 0xa808, 38},                                      \
        {0x15a0, "ScorvelBusErr Int Clr Reg", 0x34, 0xa808, 40}, {                              \
        0, nullptr, 0, 0, 0                                                                     \
    }

// clang-format off
const tavrik_int_entry int_map[] = {
    TAVRIK_SLOT(TAVRIK_MAP, 0) TAVRIK_SLOT(TAVRIK_MAP, 1) TAVRIK_SLOT(TAVRIK_MAP, 2)
    TAVRIK_SLOT(TAVRIK_MAP, 3) TAVRIK_SLOT(TAVRIK_MAP, 4) TAVRIK_SLOT(TAVRIK_MAP, 5)
    TAVRIK_SLOT(TAVRIK_MAP, 6) TAVRIK_SLOT(TAVRIK_MAP, 7) TAVRIK_ERROR_MAPS};
// Rows stand in the same order as in int_map, so one index selects the map and clear registers of
// the same interrupt.
const tavrik_int_entry int_clr[] = {
    TAVRIK_SLOT(TAVRIK_CLR, 0) TAVRIK_SLOT(TAVRIK_CLR, 1) TAVRIK_SLOT(TAVRIK_CLR, 2)
    TAVRIK_SLOT(TAVRIK_CLR, 3) TAVRIK_SLOT(TAVRIK_CLR, 4) TAVRIK_SLOT(TAVRIK_CLR, 5)
    TAVRIK_SLOT(TAVRIK_CLR, 6) TAVRIK_SLOT(TAVRIK_CLR, 7) TAVRIK_ERROR_CLRS};
// Has six slots instead of eight, so the error rows start at index 24 rather than 32. An index
// equals the interrupt number only in the slot rows.
const tavrik_int_entry morrin_int_map[] = {
    TAVRIK_SLOT(TAVRIK_MAP, 0) TAVRIK_SLOT(TAVRIK_MAP, 1) TAVRIK_SLOT(TAVRIK_MAP, 2)
    TAVRIK_SLOT(TAVRIK_MAP, 3) TAVRIK_SLOT(TAVRIK_MAP, 4) TAVRIK_SLOT(TAVRIK_MAP, 5)
    TAVRIK_ERROR_MAPS};
const tavrik_int_entry morrin_int_clr[] = {
    TAVRIK_SLOT(TAVRIK_CLR, 0) TAVRIK_SLOT(TAVRIK_CLR, 1) TAVRIK_SLOT(TAVRIK_CLR, 2)
    TAVRIK_SLOT(TAVRIK_CLR, 3) TAVRIK_SLOT(TAVRIK_CLR, 4) TAVRIK_SLOT(TAVRIK_CLR, 5)
    TAVRIK_ERROR_CLRS};
// clang-format on

#undef TAVRIK_MAP
#undef TAVRIK_CLR
#undef TAVRIK_SLOT
#undef TAVRIK_ERROR_MAPS
#undef TAVRIK_ERROR_CLRS

// Offset 0 is a real register here, so the list ends at offset 0xffffffff; a zero row would not
// stop the dump.
const tavrik_dump_entry tavrik_scorvel_regs[] = {
    {0x000000, "Device Id           "},
    {0x400000, "IVRANE0 ADMatch        "},
    {0x400008, "IVRANE0 ADMask         "},
    {0x400010, "IVRANE1 ADMatch        "},
    {0x400018, "IVRANE1 ADMask         "},
    {0x400020, "NLINK ADMatch       "},
    {0x400028, "NLINK ADMask        "},
    {0x400030, "NLINK AltADMatch    "},
    {0x400038, "NLINK AltADMask     "},
    {0x400040, "PciA Mem ADMatch    "},
    {0x400048, "PciA Mem ADMask     "},
    {0x400050, "PciA CfgIO ADMatch  "},
    {0x400058, "PciA CfgIO ADMask   "},
    {0x400060, "PciB Mem ADMatch    "},
    {0x400068, "PciB Mem ADMask     "},
    {0x400070, "PciB CfgIO ADMatch  "},
    {0x400078, "PciB CfgIO ADMask   "},
    {0x410000, "CntSts       "},
    {0x410008, "Scorvel ErrCntl      "},
    {0x410010, "Scorvel Intr Cntl    "},
    {0x410018, "Scorvel ErrLog       "},
    {0x410020, "ECC Cntl            "},
    {0x410030, "UE AFSR             "},
    {0x410038, "UE AFAR             "},
    {0x410040, "CE AFSR             "},
    {0x410048, "CE AFAR             "},
    {0x410050, "Scorvel Energy Cntl  "},
    {0x411000, "QCntl        "},
    {0x412000, "QCntl        "},
    {0x413000, "Scorvel DTAG Diag    "},
    {0x417000, "Scorvel CTAG Diag    "},
    {0x417008, "Scorvel Perform Cntl "},
    {0xffffffff, nullptr},
};

}  // namespace fw
