# Prints one line per image: the sizes of its code, read-only data, data and bss, and of the
# flat .bin. Run as cmake -DSIZE_TOOL=... -DELF=... -DBIN=... -DNAME=... -P size_report.cmake.
execute_process(COMMAND ${SIZE_TOOL} -A ${ELF} OUTPUT_VARIABLE table RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${SIZE_TOOL} -A ${ELF} failed")
endif()

set(line "${NAME}:")
foreach(section text rodata data bss)
  set(bytes 0)
  if(table MATCHES "\n\\.${section}[ \t]+([0-9]+)")
    set(bytes ${CMAKE_MATCH_1})
  endif()
  string(APPEND line " ${section} ${bytes}")
endforeach()
file(SIZE ${BIN} bin_bytes)
string(APPEND line " | image ${bin_bytes} bytes (header, trap table and test-table pointer 24584)")
message(STATUS "${line}")
