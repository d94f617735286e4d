# Build-time 68000 programs: the built-in boot ROM and the test programs of the
# machine tests are assembled from rom/ and tests/ sources with the cross
# binutils (Debian package binutils-m68k-linux-gnu) and carried by C++ targets
# as byte arrays.
#
# tavro_m68k_binary(<name>
#     SOURCES <file.S>...          sources, each assembled with `as -m68000`
#                                  (registers may be written without the % prefix)
#     [LINKER_SCRIPT <file.ld>]    link with this script ...
#     [TEXT_ADDRESS <address>]     ... or with .text at <address> (default 0),
#                                  where the program starts
#     [INCLUDE_DIRS <dir>...]      search path of .include (the sources' folder is
#                                  always searched)
#     [DEFSYMS <name=number>...]   --defsym symbols
#     [DEPENDS <file>...]          further inputs (generated includes)
#     [ASM_FLAGS <flag>...]        further assembler options
#     [OUTPUT <file>]              the raw image (default <binary dir>/<name>.bin)
#     [EXPECT_SIZE <bytes>]        fail the build unless the image has this size
#     [SYMBOLS_HEADER <file.h>     also write a C++ header with the address of
#      SYMBOLS_NAMESPACE <ns>])    every global label (.globl), as
#                                  `namespace <ns> { constexpr std::uint32_t label = ...; }`
#   Adds the custom target <name>, which builds the raw big-endian image
#   (objcopy -O binary of the linked program). Sets <name>_BINARY to its path
#   in the caller's scope and the target property TAVRO_M68K_BINARY. Includes
#   are tracked through the assembler's dependency output.
#
# tavro_embed_binary(<library>
#     BINARY <file>                the file to embed (a tavro_m68k_binary output)
#     SYMBOL <Name>                C++ names: `const std::uint8_t Name[]` and
#                                  `const std::size_t NameSize`
#     HEADER <relative/path.h>     how sources include the generated header
#     [NAMESPACE <ns>]             namespace of the two names (default global)
#     [DEPENDS <target>...])       targets that produce the file
#   Adds the static library <library> with the generated .cpp; linking it
#   gives access to the header.
#
# Example (a test program loaded at address 0x10000):
#   tavro_m68k_binary(mfp_program SOURCES mfp_program.S TEXT_ADDRESS 0x10000)
#   tavro_embed_binary(mfp_program_image BINARY ${mfp_program_BINARY}
#       SYMBOL MfpProgram HEADER tests/mfp_program.h DEPENDS mfp_program)
#   target_link_libraries(machine_mfp PRIVATE mfp_program_image)

foreach(tool AS LD OBJCOPY NM)
  string(TOLOWER ${tool} program)
  find_program(TAVRO_M68K_${tool} m68k-linux-gnu-${program})
  if(NOT TAVRO_M68K_${tool})
    message(FATAL_ERROR
      "m68k-linux-gnu-${program} not found: the 68000 cross binutils are missing. Install the "
      "Debian package binutils-m68k-linux-gnu (scripts/deps.sh does it).")
  endif()
endforeach()

set(TAVRO_M68K_TOOLS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/M68kTools.cmake)

function(tavro_m68k_binary name)
  cmake_parse_arguments(PARSE_ARGV 1 arg ""
    "LINKER_SCRIPT;TEXT_ADDRESS;OUTPUT;EXPECT_SIZE;SYMBOLS_HEADER;SYMBOLS_NAMESPACE"
    "SOURCES;INCLUDE_DIRS;DEFSYMS;DEPENDS;ASM_FLAGS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tavro_m68k_binary(${name}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_SOURCES)
    message(FATAL_ERROR "tavro_m68k_binary(${name}): no SOURCES")
  endif()
  if(arg_LINKER_SCRIPT AND arg_TEXT_ADDRESS)
    message(FATAL_ERROR "tavro_m68k_binary(${name}): LINKER_SCRIPT and TEXT_ADDRESS exclude each other")
  endif()
  if(arg_SYMBOLS_HEADER AND NOT arg_SYMBOLS_NAMESPACE)
    message(FATAL_ERROR "tavro_m68k_binary(${name}): SYMBOLS_HEADER needs SYMBOLS_NAMESPACE")
  endif()

  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.m68k)
  file(MAKE_DIRECTORY ${work})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${name}.bin)
  if(arg_OUTPUT)
    set(output ${arg_OUTPUT})
  endif()

  set(asm_flags -m68000 --register-prefix-optional ${arg_ASM_FLAGS})
  foreach(dir ${arg_INCLUDE_DIRS})
    get_filename_component(dir ${dir} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND asm_flags -I ${dir})
  endforeach()
  foreach(sym ${arg_DEFSYMS})
    list(APPEND asm_flags --defsym ${sym})
  endforeach()

  # One object per source; the assembler writes the includes it read as a
  # make-style dependency file.
  set(objects)
  foreach(source ${arg_SOURCES})
    get_filename_component(source ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(source_dir ${source} DIRECTORY)
    get_filename_component(stem ${source} NAME_WE)
    set(object ${work}/${stem}.o)
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${TAVRO_M68K_AS} ${asm_flags} -I ${source_dir} --MD ${object}.d -o ${object} ${source}
      DEPENDS ${source} ${arg_DEPENDS}
      DEPFILE ${object}.d
      COMMENT "Assembling 68000 source ${stem} (${name})"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()

  set(ld_flags)
  set(ld_depends)
  if(arg_LINKER_SCRIPT)
    get_filename_component(script ${arg_LINKER_SCRIPT} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set(ld_flags -T ${script})
    set(ld_depends ${script})
  else()
    # The program starts at its first byte.
    set(address 0)
    if(arg_TEXT_ADDRESS)
      set(address ${arg_TEXT_ADDRESS})
    endif()
    set(ld_flags -Ttext ${address} -e ${address})
  endif()

  set(elf ${work}/${name}.elf)
  set(post_commands)
  if(arg_EXPECT_SIZE)
    list(APPEND post_commands COMMAND ${CMAKE_COMMAND} -DMODE=size -DINPUT=${output}
         -DEXPECT_SIZE=${arg_EXPECT_SIZE} -P ${TAVRO_M68K_TOOLS_SCRIPT})
  endif()
  set(outputs ${output})
  if(arg_SYMBOLS_HEADER)
    get_filename_component(header ${arg_SYMBOLS_HEADER} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
    list(APPEND post_commands COMMAND ${CMAKE_COMMAND} -DMODE=symbols -DINPUT=${elf}
         -DOUTPUT=${header} -DNM=${TAVRO_M68K_NM} -DNAMESPACE=${arg_SYMBOLS_NAMESPACE}
         -P ${TAVRO_M68K_TOOLS_SCRIPT})
    list(APPEND outputs ${header})
  endif()
  add_custom_command(
    OUTPUT ${outputs}
    BYPRODUCTS ${elf} ${work}/${name}.map
    COMMAND ${TAVRO_M68K_LD} ${ld_flags} -Map ${work}/${name}.map -o ${elf} ${objects}
    COMMAND ${TAVRO_M68K_OBJCOPY} -O binary ${elf} ${output}
    ${post_commands}
    DEPENDS ${objects} ${ld_depends} ${TAVRO_M68K_TOOLS_SCRIPT}
    COMMENT "Linking 68000 image ${name}"
    VERBATIM)
  add_custom_target(${name} DEPENDS ${outputs})
  set_target_properties(${name} PROPERTIES TAVRO_M68K_BINARY ${output})
  set(${name}_BINARY ${output} PARENT_SCOPE)
endfunction()

function(tavro_embed_binary library)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "BINARY;SYMBOL;HEADER;NAMESPACE" "DEPENDS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tavro_embed_binary(${library}): unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_BINARY OR NOT arg_SYMBOL OR NOT arg_HEADER)
    message(FATAL_ERROR "tavro_embed_binary(${library}): BINARY, SYMBOL and HEADER are required")
  endif()
  get_filename_component(binary ${arg_BINARY} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_BINARY_DIR})
  set(include_root ${CMAKE_CURRENT_BINARY_DIR}/${library}.include)
  set(header ${include_root}/${arg_HEADER})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${library}.cpp)
  add_custom_command(
    OUTPUT ${source} ${header}
    COMMAND ${CMAKE_COMMAND} -DMODE=embed -DINPUT=${binary} -DOUTPUT=${source}
            -DHEADER=${header} -DHEADER_INCLUDE=${arg_HEADER} -DSYMBOL=${arg_SYMBOL}
            -DNAMESPACE=${arg_NAMESPACE} -P ${TAVRO_M68K_TOOLS_SCRIPT}
    DEPENDS ${binary} ${arg_DEPENDS} ${TAVRO_M68K_TOOLS_SCRIPT}
    COMMENT "Embedding ${arg_SYMBOL} from ${binary}"
    VERBATIM)
  add_library(${library} STATIC ${source} ${header})
  target_include_directories(${library} PUBLIC ${include_root})
  if(arg_DEPENDS)
    add_dependencies(${library} ${arg_DEPENDS})
  endif()
endfunction()
