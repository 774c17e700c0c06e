/*
 * Supplies the constant records for "nothing selected" and for each built-in command. The command
 * records all come from command_subrec and differ only in name, while the None and Dummy records
 * are written out in full. Two null-terminated lists then gather the addresses of all of them.
 */
#include "testfw/builtin_records.h"

namespace fw {

namespace {
// Command records: no function, time allowance 4, level 7, last record.
constexpr subtest_record command_subrec(const char* name) {
    return {nullptr, name, 4, 0, 0, 7, sub_last};
}
}  // namespace

const test_record null_trec = {"None", 0, {}, nullptr, 0, 4, 0x10, 0};
const test_record dummy_trec = {"Dummy", 0, {}, nullptr, 0, 4, 7, test_last};
// Not built by command_subrec, because it holds 0x10 where commands hold level 7, and does not
// carry sub_last.
const subtest_record null_subrec = {nullptr, "None", 4, 0, 0, 0x10, 0};
const subtest_record peek_subrec = command_subrec("Peek");
const subtest_record poke_subrec = command_subrec("Poke");
const subtest_record dload_subrec = command_subrec("Download");
const subtest_record jp_mem_subrec = command_subrec("Jump To Memory");
const subtest_record enter_relvin_subrec = command_subrec("Enter Relvin");
const subtest_record mem_call_subrec = command_subrec("Memory Call");
const subtest_record ssm_subrec = command_subrec("Enter SSM");
const subtest_record slave_subrec = command_subrec("Slave Test");
const subtest_record alloc_mem_subrec = command_subrec("Halvex Allocate Memory");
const subtest_record tandrel_dload_subrec = command_subrec("Halvex Download");
const subtest_record tandrel_bzero_subrec = command_subrec("Halvex Bzero");

const test_record* const builtin_test_records[] = {&null_trec, &dummy_trec, nullptr};
// A new record must also be entered here, before the nullptr that ends the list.
const subtest_record* const builtin_subtest_records[] = {
    &null_subrec,          &peek_subrec,          &poke_subrec, &dload_subrec, &jp_mem_subrec,
    &enter_relvin_subrec,  &mem_call_subrec,      &ssm_subrec,  &slave_subrec, &alloc_mem_subrec,
    &tandrel_dload_subrec, &tandrel_bzero_subrec, nullptr};

}  // namespace fw
