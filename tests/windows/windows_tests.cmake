# The tests of the Windows build, run under Wine by scripts/windows.sh --test:
# the CPU suite, the free TOS to its desktop (the Linux build's golden
# pictures), the settings with the registry, and the program itself. The
# snapshot exchange, the host drive, the faults, the installer and the window
# need the Linux program or the packages and are run by the script after
# these (the host drive's with HELLO.TOS, made here).
set(TAVRO_FREE_TOS_IMAGE "${CMAKE_SOURCE_DIR}/data/tos/tos-free-256k-uk.img")

tavro_gtest(cpu_timing cpu/timing_test.cpp)
tavro_gtest(cpu_core cpu/core_test.cpp)
cmake_path(SET TAVRO_M68K_TESTS_DIR NORMALIZE "${CMAKE_SOURCE_DIR}/../shared/m68000-tests")
add_executable(cpu_conformance cpu/conformance_test.cpp)
target_link_libraries(cpu_conformance PRIVATE tavro_core)
target_compile_definitions(cpu_conformance PRIVATE
  TAVRO_M68K_TESTS_DIR="${TAVRO_M68K_TESTS_DIR}")
add_test(NAME cpu_conformance COMMAND cpu_conformance)
set_tests_properties(cpu_conformance PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 900)

tavro_test_program(tos_gemdos_program tos/gemdos_program.S 0 TosGemdosProgram)
tavro_test_program(tos_typing_program tos/typing_program.S 0 TosTypingProgram)
add_executable(tos_free tos/free_tos_test.cpp)
target_link_libraries(tos_free PRIVATE tavro_core tos_gemdos_program_image
  tos_typing_program_image GTest::gtest)
target_include_directories(tos_free PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(tos_free PRIVATE
  TAVRO_FREE_TOS="${TAVRO_FREE_TOS_IMAGE}"
  TAVRO_GOLDEN_REFERENCES="${CMAKE_CURRENT_SOURCE_DIR}/video/golden")
add_test(NAME tos_free COMMAND tos_free)

tavro_gtest(shell_settings shell/settings_test.cpp)
tavro_gtest(windows_platform windows/platform_test.cpp LIBS tavro_app)
tavro_gtest(snapshot_format snapshot/snapshot_test.cpp)

# Both write the program's registry key.
set_tests_properties(shell_settings windows_platform PROPERTIES RESOURCE_LOCK registry)

tavro_m68k_binary(hostdrive_hello_program SOURCES hostdrive/hello_program.S TEXT_ADDRESS 0
  INCLUDE_DIRS ${CMAKE_SOURCE_DIR}/rom DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/hostdrive/gemdos.inc)

add_custom_target(windows_tests DEPENDS cpu_timing cpu_core cpu_conformance tos_free
  shell_settings windows_platform snapshot_format hostdrive_hello_program)
