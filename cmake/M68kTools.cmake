# Build-time steps of M68k.cmake, run as `cmake -DMODE=... -P M68kTools.cmake`.
#   MODE=embed    INPUT, OUTPUT (.cpp), HEADER, HEADER_INCLUDE, SYMBOL, NAMESPACE
#   MODE=symbols  INPUT (.elf), OUTPUT (.h), NM, NAMESPACE
#   MODE=size     INPUT, EXPECT_SIZE
cmake_minimum_required(VERSION 3.20)

if(MODE STREQUAL "embed")
  file(SIZE ${INPUT} size)
  file(READ ${INPUT} hex HEX)
  # 16 bytes per line, each as 0xNN.
  string(REGEX REPLACE "([0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f])"
         "\\1\n    " hex "${hex}")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  if(NAMESPACE)
    set(open "namespace ${NAMESPACE} {\n\n")
    set(close "\n}  // namespace ${NAMESPACE}\n")
  else()
    set(open "")
    set(close "")
  endif()
  get_filename_component(from ${INPUT} NAME)
  file(WRITE ${HEADER} "// Generated from ${from} at build time; do not edit.
#pragma once

#include <cstddef>
#include <cstdint>

${open}extern const std::uint8_t ${SYMBOL}[];
extern const std::size_t ${SYMBOL}Size;
${close}")
  # At least one element, so that an empty file still gives a valid array.
  file(WRITE ${OUTPUT} "// Generated from ${from} at build time; do not edit.
#include \"${HEADER_INCLUDE}\"

${open}alignas(4) const std::uint8_t ${SYMBOL}[${size} + 1] = {
    ${bytes}0x00};
const std::size_t ${SYMBOL}Size = ${size};
${close}")

elseif(MODE STREQUAL "symbols")
  execute_process(COMMAND ${NM} -g --defined-only ${INPUT}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${INPUT}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(body "")
  foreach(line ${lines})
    if(line MATCHES "^([0-9a-fA-F]+) [A-Za-z] ([A-Za-z_][A-Za-z0-9_]*)$")
      string(APPEND body "constexpr std::uint32_t ${CMAKE_MATCH_2} = 0x${CMAKE_MATCH_1};\n")
    endif()
  endforeach()
  get_filename_component(from ${INPUT} NAME)
  file(WRITE ${OUTPUT} "// Addresses of the global labels of ${from}; generated at build time, do not edit.
#pragma once

#include <cstdint>

namespace ${NAMESPACE} {

${body}
}  // namespace ${NAMESPACE}
")

elseif(MODE STREQUAL "size")
  file(SIZE ${INPUT} size)
  if(NOT size EQUAL EXPECT_SIZE)
    file(REMOVE ${INPUT})
    message(FATAL_ERROR "${INPUT} is ${size} bytes, expected ${EXPECT_SIZE}")
  endif()

else()
  message(FATAL_ERROR "M68kTools.cmake: unknown MODE '${MODE}'")
endif()
