// Records every image carries: the empty records that stand for a control-block pointer of 0,
// and the records the command loop shows while it executes a command.
#pragma once

#include "testfw/records.h"

namespace fw {

extern const test_record null_trec;
extern const test_record dummy_trec;
extern const subtest_record null_subrec;
extern const subtest_record peek_subrec;
extern const subtest_record poke_subrec;
extern const subtest_record dload_subrec;
extern const subtest_record jp_mem_subrec;
extern const subtest_record enter_relvin_subrec;
extern const subtest_record mem_call_subrec;
extern const subtest_record ssm_subrec;
extern const subtest_record slave_subrec;
extern const subtest_record alloc_mem_subrec;
extern const subtest_record tandrel_dload_subrec;
extern const subtest_record tandrel_bzero_subrec;

// Null-terminated lists of the records above, for the image descriptions.
extern const test_record* const builtin_test_records[];
extern const subtest_record* const builtin_subtest_records[];

}  // namespace fw
