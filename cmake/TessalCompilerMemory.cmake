# Larger translation units and fewer collections where the machine has the
# memory for them.
#
# g++ keeps its trees in a collected heap and collects whenever the heap has
# grown by ggc-min-expand percent since the last collection, but not before it
# reaches ggc-min-heapsize. Its defaults (100 % and 128 MB on any machine with
# a gigabyte or more) make the unity batches of the sanitizer builds (1.5 GB of
# live trees and more) collect a dozen times or more: 8 to 14 % of their
# compile time. With 400 % and 1 GB the dev build took 6.5 % less CPU time
# (1,710 s against 1,828, side by side on one machine), a ThreadSanitizer
# batch 13 % less; the compiler's output is the same.
#
# Fewer collections also make larger batches pay: every batch parses the same
# headers and instantiates the same templates again, and with the defaults
# the time the larger heap spent collecting ate the saving (thirty-two test
# sources a batch took no less than sixteen). With the collector tuned, test
# batches of thirty-two and library batches of 128 took another 7 % less
# (1,308 s against 1,409).
#
# The price is memory: the largest unit (the client library in one batch)
# peaks at 3.5 GB where the defaults' largest peaked at 1.6. A build runs a
# compiler or so a core (ninja: two more than the cores, three on two), and
# the test run's background builds start only once the dev build is done, so
# both are only used where every usable core has
# kTessalRoomyCompileMemory; elsewhere g++ keeps its defaults and the batches
# their smaller sizes. -DTESSAL_ROOMY_COMPILES=OFF keeps the defaults anywhere.
option(TESSAL_ROOMY_COMPILES "Larger unity batches and fewer g++ collections where memory allows" ON)
# One compiler at its 3.5 GB peak, with room for the tests that run beside it.
set(kTessalRoomyCompileMemory 5120)  # MiB per usable core
set(kTessalGccMinExpand 400)         # percent growth between collections
set(kTessalGccMinHeap 1048576)       # KiB before the first collection

set(TESSAL_HAVE_ROOMY_COMPILES OFF)
if(TESSAL_ROOMY_COMPILES AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  cmake_host_system_information(RESULT tessal_memory QUERY TOTAL_PHYSICAL_MEMORY)
  # The cores this process may use (`nproc` honours a CPU affinity mask).
  execute_process(COMMAND nproc OUTPUT_VARIABLE tessal_memory_cores OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE tessal_memory_nproc_status)
  if(NOT tessal_memory_nproc_status EQUAL 0 OR NOT tessal_memory_cores MATCHES "^[1-9][0-9]*$")
    cmake_host_system_information(RESULT tessal_memory_cores QUERY NUMBER_OF_LOGICAL_CORES)
  endif()
  math(EXPR tessal_memory_needed "${tessal_memory_cores} * ${kTessalRoomyCompileMemory}")
  if(tessal_memory GREATER_EQUAL tessal_memory_needed)
    set(TESSAL_HAVE_ROOMY_COMPILES ON)
    add_compile_options("$<$<COMPILE_LANG_AND_ID:CXX,GNU>:SHELL:--param ggc-min-expand=${kTessalGccMinExpand}>"
                        "$<$<COMPILE_LANG_AND_ID:CXX,GNU>:SHELL:--param ggc-min-heapsize=${kTessalGccMinHeap}>")
  endif()
endif()
