/*
 * Holds the report texts as constant data, with no code. A complete text is a format whose caller
 * must pass values in the number and order of its conversions, while a label such as those of
 * l2c_err_txt has no newline and fits a %s in such a format. Standard printf takes L only as a
 * length modifier, so %L needs a printf of the program's own. Including the header gives these
 * const definitions external linkage, and its array bounds must match the entries here, so a
 * family that gains or loses an entry does not compile until its bound changes too.
 */
#include "testfw/catalogue.h"

namespace fw {

// ---- Message families.

// Test-case announcements of the cache and memory tests.
const char* const cache_testcase_txt[] = {
    "Test address up\n",
    "Test address down\n",
    "Test cell disturbance\n",
    "Test data reliability\n",
    "Test address line transitions\n",
};

// Labels of the MMU tests.
const char* const mmu_err_txt[] = {
    "DCU control register error", "TPC register error", "SFSR register error",
    "SFAR register error",        "trap taken error",   "trap not taken error",
};

// Labels of the second-, third-level and write-cache tests.
const char* const l2c_err_txt[] = {
    "L2-Cache RAM Compare Error",
    "L2-Cache TAG Compare Error",
    "L2-Cache ECC RAM Compare Error",
    "L2-Cache ECC TAG Compare Error",
};
// The entries keep the order of l2c_err_txt, so one index names the same kind of compare at both
// levels: 2 is ECC RAM in each.
const char* const l3c_err_txt[] = {
    "L3-Cache RAM Compare Error",
    "L3-Cache TAG Compare Error",
    "L3-Cache ECC RAM Compare Error",
    "L3-Cache ECC TAG Compare Error",
};
// Only entries 0 and 1 match the RAM and TAG order of the two cache families above; entry 2 is the
// snoop tag here, not ECC RAM.
const char* const wc_err_txt[] = {
    "W-Cache RAM Compare Error", "W-Cache TAG Compare Error",    "W-Cache Snooptag Compare Error",
    "W-Cache Valid Bit Error",   "W-Cache Bank Valid Bit Error",
};

// Memory tests: the skip warning and the miscompare label.
const char* const mem_err_txt[] = {
    "\tWARNING :Memory is not available in this board. Skipping test.\n",
    "Memory Data Compare Error",
};

// One line per asynchronous fault status bit.
const char* const async_err_txt[] = {
    "\t(CE) Correctable system data ECC error\n",
    "\t(UE) Uncorrectable system data ECC error\n",
    "\t(EDU) UnCorrectable ECC error from E-Cache \n",
    "\t(EDC) Correctable ECC error from E-Cache \n",
    "\t(WDU) UnCorrectable ECC error from E-Cache for write-back\n",
    "\t(WDC) Correctable ECC error from E-Cache for write-back\n",
    "\t(CPU) Copy-out UnCorrectable ECC error\n",
    "\t(CPC) Copy-out Correctable ECC error\n",
    "\t(UCU) S/W handled Uncorrectable E-Cache ECC error\n",
    "\t(UCC) S/W handled correctable E-Cache ECC error\n",
    "\t(BERR) Bus Error from system bus\n",
    "\t(TO) Time-out from system bus\n",
    "\t(IVU) Interrupt Vector Uncorrectable error\n",
    "\t(IVC) Interrupt Vector Correctable error\n",
    "\t(EMU) UnCorrectable Mtag ECC error\n",
    "\t(EMC) Correctable Mtag ECC error\n",
    "\t(ISAP) System request Parity error on incomming address\n",
    "\t(IERR) Internal System Interface Error\n",
    "\t(PERR) System Interface Protocol Error\n",
    "\t(PRIV) Privileged code access error(s)\n",
    "\t(ME) Multiple Errors of the same type occurred\n",
    "\t(DUE) Uncorrectable system bus ECC error due to prefetch\n",
    "\t(TUE) Uncorrectable CPU E$ Tag ECC error\n",
    "\t(TSCE) S/W handled correctable CPU E$ Tag Ecc error\n",
    "\t(THCE) Hardware corrected CPU E$ Tag ECC error\n",
    "\t(DBERR) Bus error for prefetch/store queue read\n",
    "\t(DTO) Unmapped error for prefetch/store queue read\n",
};

// One line per extended fault status bit of the two-core model with the third-level cache.
const char* const afsr_ext_err_txt[] = {
    "\t(L3_WDU) Multiple bit ECC error on L3$ data access for writeback\n",
    "\t(L3_WDC) Single bit ECC error on L3$ data access for writeback\n",
    "\t(L3_CPU) Multiple-bit ECC error on L3$ data access for copyout\n",
    "\t(L3_CPC) Single bit ECC error on L3$ data access for copyout\n",
    "\t(L3_UCU) Multiple-bit ECC error on L3$ data access for I$ and D$ request\n",
    "\t(L3_UCC) Single bit ECC error on L3$ data access for I$ and D$ request\n",
    "\t(L3_EDU) multiple bit ECC error on L3$ data access for P$ and W$ request\n",
    "\t(L3_EDC) single bit ECC error on L3$ data access for P$ and W$ request\n",
    "\t(L3_TUE) Multiple bit ECC error on L3$ tag access due to core specific tag access\n",
    "\t(L3_TUE_SH) Multiple bit ECC error on L3$ tag access due to copyback\n",
    "\t(L3_THCE) Single bit ECC error on L3$ tag access\n",
    "\t(L3_MECC) Multiple ECC errors on L3$ data access for both 16-bytes of data\n",
    "\t(EFA_PAR_ERR) Efuse Parity Error\n",
    "\t(RED_ERR) Efuse Error for I$/D$/DTLB/ITLB/L2 SRAM Redundancy\n",
};

// Coherency-state transition tests.
const char* const mp_coherency_err_txt[] = {
    "Unknown action",
    "%s to %s transition failed with %s\n",
};

// Cross-call tests.
const char* const xcall_err_txt[] = {
    "\tWARNING No other CPUs present. Skipping Test\n",
    "\tCPU %d exceeded Nack Limit %d \n",
    "\tCPU %d did not acknowledge cross call task %L from CPU %d\n",
    "\tCross call came from AID %d, should have come from AID %d\n",
    "\tWrong task acknowledged by AID %d\n\texpected %L\n\tobserved %L\n\tXOR      %L\n",
    "\tIncorrect IV data %d received from AID %d.\n\texpected %L\n\tobserved %L\n\tXOR      %L\n",
    "Task %L does not exist \n",
    "Slave AID %d is hung \n",
    "Slave AID %d failed it's task.\n",
};

// Global-domain memory tests.
const char* const gpost_err_txt[] = {
    "\tWARNING No other CPUs present. Skipping Test\n",
    // One message, split only to fit the line.
    ("\tGlobal Memory Write Read returned wrong value\n\taddress  %L\n\texpected %L\n\tobserved "
     "%L\n\txor      %L\n"),
    "\tWARNING This test is not implemented for non-SSM operation\n",
    "\tNo good NUVARO found in node_id = %d \n",
};

// The link mailbox writer.
const char* const version_mismatch_txt[] = {
    "Cannot update NUVARO link POST mailbox, incompatible SC/CPU PROM images\n",
};

// ---- Single texts.

// Test-case progress lines (printed through tprintf).
const char standard_debug_format[] = "%s%s.\n";
// Takes a text and then a number, where standard_debug_format takes two texts. With pass_tc_txt
// and 3 it gives "Passed Testcase_3." and a newline.
const char debug_format[] = "%s%d.\n";
const char pass_tc_txt[] = "Passed Testcase_";
const char fail_tc_txt[] = "Failed Testcase_";

// The memory controller's register check.
const char memory_control_register_err_txt[] =
    "\tMemory Control Register Error, %s,\n\taddress  %L\n\texpected %L\n\tobserved %L\n\txor      "
    "%L\n";

// The prefix of test-detail lines.
const char tcase[] = "    test case ";

// The error header.
const char error_header_txt[] = "ERROR: TEST=%s,SUBTEST=%s ID=%d.%d\n";
// Takes no values, unlike error_header_txt, which needs two names and two numbers: 12 and 3 print
// as ID=12.3.
const char warning_header_txt[] = "WARNING: Asynchronous Event.\n";

// Miscompare reports: label, address, expected, observed and their exclusive-or.
const char standard_err_txt[] =
    "\t%s\n\taddress  %L\n\texpected %L\n\tobserved %L\n\tXOR      %L\n";
// The J number comes second, between the label and the address, and there is no exclusive-or, so
// the argument list of standard_err_txt does not fit although both have five values.
const char ecache_err_txt[] = "\t%s J%d \n\taddress  %L\n\texpected %L\n\tobserved %L\n";
const char ecache_err_dimm_txt[] = "\tEcache dimm J%d\n";
const char both_ecache_err_dimm_txt[] = "\tBoth Ecache dimms J%d and J%d may be bad.\n";
// Drops the address, leaving four values. The exclusive-or is still a value the caller must work
// out: expected 0xf0 and observed 0xf1 need 0x1 passed last.
const char standard_noaddr_err_txt[] = "\t%s\n\texpected %L\n\tobserved %L\n\tXOR      %L\n";
// Takes the same five values in the same order as standard_err_txt; only the wording around them
// differs.
const char nc_err_txt[] =
    "\tError, %s, \n\taddress  %L\n\texpected %L\n\tobserved %L\n\txor      %L\n";

// Access and fast-ECC error reports of the trap handlers.
const char inst_string[] = "Instruction";
const char data_string[] = "Data";
// The %s is meant for inst_string or data_string, followed by the address and the fault status;
// with data_string the line begins "Data Access Error".
const char access_err_txt[] = "\t%s Access Error from address %L. AFSR = %L\n";
const char fast_ecc_err_txt[] = "\tFast Ecache ECC Error from address %L. AFSR = %L\n";
// The zero status is part of the text, so the address is the only value; a status passed as for
// fast_ecc_err_txt would go unprinted.
const char fast_ecc_invalid_afsr_err_txt[] =
    "\tFast E$ ECC Error from addr %L. AFSR = 0. Cannot handle\n";

// System-bus interface set-up failures.
const char scorvel_config_reg_2_err_txt[] =
    "Setting Shared CPU Scorvel Configuration Register 2 Failed";
const char scorvel_interrupt_id_err_txt[] = "Setting Core Interrupt ID Register Failed";
const char scorvel_addr_reg_err_txt[] = "Setting CPU Scorvel Address Register Failed";
// Unlike the labels around it, this is a whole report with its own newlines: node, aid, expected,
// observed and exclusive-or, in that order.
const char scorvel_config_err_txt[] =
    "\tNode %d aid %d scorvel config register error\n\texpected\t%L\n\tobserved\t%L\n\txor\t\t%L\n";
const char cesr_id_err_txt[] = "Setting CPU Cesr ID Register Failed";

// Register dump lines: a register name, an equals sign and its value.
const char afsr_txt[] = "AFSR = %L\n";
const char afar_txt[] = "AFAR = %L\n";
// Status comes before address here, while the ostrel_plus formats below take the secondary address
// first. Both are %L, so swapped values would print under the wrong name without any sign.
const char secondary_afsr_afar_txt[] = "Secondary AFSR %L Secondary AFAR %L\n";
const char afsr_ext_txt[] = "AFSR1_EXT %L AFSR2_EXT %L\n";
const char immu_sfsr_txt[] = "IMMU SFSR = %L\n";
const char dmmu_sfsr_txt[] = "DMMU SFSR = %L\n";
const char dmmu_sfar_txt[] = "DMMU SFAR = %L\n";
const char pstate_txt[] = "PState = %L\n";
const char dcr_txt[] = "Dispatch Control =%L\n";
const char dcu_txt[] = "Data Cache Unit Control =%L\n";
const char scorvel_config_txt[] = "Scorvel Config. = %L\n";
const char estate_txt[] = "EState = %L\n";
// Takes no value, although the lines around it each print at least one.
const char ae_event_txt[] = "    Unexpected event occurred \n";
const char ino_txt[] = "Ino = %L, Sender AID = %L\n";

// ECC syndrome decoding.
const char synd_err_txt[] = "Incorrect syndrome %L. Not a single bit CE\n";
// Bit numbers are printed with %d here but with %L in the MTAG texts below, so the argument must
// match the conversion of the text chosen.
const char ce_data_bit_txt[] = "Corrected data bit %d\n";
const char ce_ecc_bit_txt[] = "Corrected ECC bit %d\n";
const char mtag_synd_err_txt[] = "Incorrect MTAG syndrome %L. Not a single bit CE\n";
const char ce_mtag_data_bit_txt[] = "Corrected MTAG data bit %L\n";
const char ce_mtag_ecc_bit_txt[] = "Corrected MTAG ECC bit %L\n";

// Locating a failing memory part.
const char mem_bank_hit[] = "\tData was sourced from logical bank %d for cpu %d\n";
// Takes an address through %L where mem_bank_hit takes a bank and a cpu number through %d, so the
// two outcomes cannot share one argument list.
const char mem_bank_nohit[] = "\tAddress %L does not map to any bank. Cannot locate DIMM\n";
const char incorrect_board_type[] =
    "\tBoard type for AID = %d not a cpu or hybird or Quorvid board.\n";
const char uncorr_err[] = "\tUncorrectable multibit error occurred. Cannot handle.\n";
const char multibit_ecc_err[] = "\tMultibit error occurred in the ECC check bits\n";

// Board and reset-state checks.
const char platform_err_txt[] = "\tdcb platform %d is not correct!\n";
const char stop_stick_err_txt[] = "\tSTOP_STICK is not set in Zarnet reset control register\n";

// Reports of the later single-core model, with the secondary fault registers.
const char ostrel_plus_access_err_txt[] =
    "\t%s Access Error from address %L. AFSR = %L\nSecondary AFAR %L, Secondary AFSR = %L\n";
// Takes four values, as the kind of access is fixed in the text; ostrel_plus_access_err_txt takes
// five, starting with the %s. In both, the secondary address precedes the secondary status.
const char ostrel_plus_fast_ecc_err_txt[] =
    "\tFast Ecache ECC Error from address %L. AFSR = %L\nSecondary AFAR %L, Secondary AFSR = %L\n";

// Cache parity errors.
const char dc_parity_err_string[] = "Data Cache Parity Error";
const char ic_parity_err_string[] = "Instruction Cache Parity Error";
// Unlike the two labels above, which have no newline, this is a whole line taking one value.
const char fprs_txt[] = "FPRS Register = %L\n";

}  // namespace fw
