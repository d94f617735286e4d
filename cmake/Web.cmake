# The web build (emcmake, see scripts/web.sh): the libraries come from
# TAVRO_WEB_PREFIX, built there from source; the program is linked twice, as
# the page (tavro.js, tavro.wasm) and as the headless program under Node
# (tavro_node.js, reading and writing the real file system).
set(TAVRO_WEB_PREFIX "" CACHE PATH "Prefix of the libraries built for the web")
if(NOT TAVRO_WEB_PREFIX)
  message(FATAL_ERROR "The web build needs -DTAVRO_WEB_PREFIX (scripts/web.sh passes it)")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${TAVRO_WEB_PREFIX})
include_directories(SYSTEM ${TAVRO_WEB_PREFIX}/include)
# Exceptions as on the desktop; libc++ 13 gets std::bit_cast from the compiler.
add_compile_options(-fexceptions "SHELL:-include ${CMAKE_SOURCE_DIR}/cmake/web/bit_cast.h")
add_link_options(-fexceptions)

add_library(PkgConfig::SDL2 INTERFACE IMPORTED)
set_target_properties(PkgConfig::SDL2 PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${TAVRO_WEB_PREFIX}/include/SDL2
  INTERFACE_LINK_LIBRARIES ${TAVRO_WEB_PREFIX}/lib/libSDL2.a)
add_library(PkgConfig::IMGUI INTERFACE IMPORTED)
set_target_properties(PkgConfig::IMGUI PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${TAVRO_WEB_PREFIX}/include/imgui
  INTERFACE_LINK_LIBRARIES ${TAVRO_WEB_PREFIX}/lib/libimgui.a)
add_library(OpenGL::GL INTERFACE IMPORTED)
# Dear ImGui carries its own copy of the stb parts it needs.
add_library(stb INTERFACE)

# The page's C entry points and the two programs' link options.
function(tavro_web_programs)
  # Build-time tools run under Node and write real files.
  target_link_options(make_drive_noise PRIVATE -sENVIRONMENT=node -sNODERAWFS=1)
  target_sources(tavro_sdl PRIVATE ${CMAKE_SOURCE_DIR}/src/host/web/web_page.cpp
    ${CMAKE_SOURCE_DIR}/src/host/web/web_sound.cpp)
  set(common -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=134217728 -sEXIT_RUNTIME=1
      -sMAX_WEBGL_VERSION=2)
  # The page: WebGL2 only, the home folder in IndexedDB (mounted by the
  # page's script before main runs).
  target_link_options(tavro PRIVATE ${common} -sENVIRONMENT=web -sMIN_WEBGL_VERSION=2
    -sFORCE_FILESYSTEM=1 -lidbfs.js -sINVOKE_RUN=1 -sDYNCALLS=1
    "SHELL:-sEXPORTED_RUNTIME_METHODS=FS,IDBFS,ccall,cwrap,addRunDependency,removeRunDependency,dynCall"
    "SHELL:-sEXPORTED_FUNCTIONS=_main,_WebDropFile,_WebDriveAPath,_WebSaveDefaultSnapshot,_WebFrameCount,_WebSaveSettings,_WebFlushDriveA")
  add_executable(tavro_node ${TAVRO_SHELL_SOURCES})
  target_link_libraries(tavro_node PRIVATE tavro_app tavro_core tavro_boot_rom tavro_sdl)
  target_compile_definitions(tavro_node PRIVATE TAVRO_HAS_SDL=1 TAVRO_VERSION="${PROJECT_VERSION}")
  target_link_options(tavro_node PRIVATE ${common} -sENVIRONMENT=node -sNODERAWFS=1)
endfunction()
