# BLAKE3, the official C implementation, from the files Debian's librust-blake3-dev
# installs (scripts/setup-deps.sh installs it). Debian ships its portable, SSE2, SSE4.1,
# AVX2 and AVX-512 code with run-time dispatch, in assembly for both Unix and MinGW; the
# library picks the widest the processor has.
set(VANDREL_BLAKE3_DIR /usr/share/cargo/registry/blake3-1.3.1/c CACHE PATH
    "The BLAKE3 C sources (Debian: librust-blake3-dev)")
if(NOT EXISTS ${VANDREL_BLAKE3_DIR}/blake3.h)
  message(FATAL_ERROR "BLAKE3 sources missing at ${VANDREL_BLAKE3_DIR}: run scripts/setup-deps.sh")
endif()
if(WIN32)
  set(blake3_asm_flavour windows_gnu)
else()
  set(blake3_asm_flavour unix)
endif()
set(blake3_sources ${VANDREL_BLAKE3_DIR}/blake3.c ${VANDREL_BLAKE3_DIR}/blake3_dispatch.c
    ${VANDREL_BLAKE3_DIR}/blake3_portable.c)
foreach(simd sse2 sse41 avx2 avx512)
  list(APPEND blake3_sources ${VANDREL_BLAKE3_DIR}/blake3_${simd}_x86-64_${blake3_asm_flavour}.S)
endforeach()
add_library(vandrel_blake3 STATIC ${blake3_sources})
target_include_directories(vandrel_blake3 SYSTEM PUBLIC ${VANDREL_BLAKE3_DIR})
set_target_properties(vandrel_blake3 PROPERTIES C_STANDARD 99 POSITION_INDEPENDENT_CODE ON)
# Not our code: its own warnings are not ours to silence one by one. Optimised even in a
# debug or sanitizer build, since the hashing phase is part of every job.
target_compile_options(vandrel_blake3 PRIVATE -w $<$<COMPILE_LANGUAGE:C>:-O3>)
