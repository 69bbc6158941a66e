# The native (Linux) build: console self-extractor, builder, generators,
# tests and benchmarks.
if(SFX_FUZZ)
  # Coverage for libFuzzer in every object; only fuzz targets link its main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(SFX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(ZLIB REQUIRED)

# Build-time generator of the packed texts and dialog templates.
add_executable(mkdata tools/mkdata.cpp)
target_compile_options(mkdata PRIVATE ${SFX_WARNINGS})
target_include_directories(mkdata PRIVATE ${CMAKE_SOURCE_DIR})
find_path(SFX_LIBDEFLATE_INCLUDE libdeflate.h REQUIRED)
find_library(SFX_LIBDEFLATE_LIBRARY NAMES deflate libdeflate REQUIRED)
target_include_directories(mkdata PRIVATE ${SFX_LIBDEFLATE_INCLUDE})
target_link_libraries(mkdata PRIVATE ${SFX_LIBDEFLATE_LIBRARY})

add_custom_command(
  OUTPUT ${SFX_PACKED_DATA}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SFX_GEN_DIR}
  COMMAND mkdata ${CMAKE_SOURCE_DIR}/data ${SFX_PACKED_DATA}
  DEPENDS mkdata ${SFX_DATA_INPUTS}
  COMMENT "Packing messages and dialog templates")

# The core and the POSIX stand-in for the platform.
add_library(sfxcore STATIC ${SFX_CORE_SOURCES} ${SFX_PACKED_DATA} ui/console_front_end.cpp ui/console_progress.cpp ui/console_modes.cpp)
target_include_directories(sfxcore PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(sfxcore PRIVATE ${SFX_WARNINGS})

add_library(sfxposix STATIC
  platform/posix/files.cpp
  platform/posix/paths.cpp
  platform/posix/process.cpp
  platform/posix/strings.cpp
  platform/posix/codepage.cpp
  platform/posix/console_text.cpp
  platform/posix/system_text.cpp
  platform/posix/message_box.cpp
  platform/posix/volumes.cpp
  platform/posix/sandbox.cpp
  platform/posix/shell_paths.cpp
  platform/posix/entry_modes.cpp)
target_include_directories(sfxposix PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(sfxposix PRIVATE ${SFX_WARNINGS})

# The console self-extractor stub.
add_executable(sfxstub platform/posix/main.cpp)
target_compile_options(sfxstub PRIVATE ${SFX_WARNINGS})
target_link_libraries(sfxstub PRIVATE sfxcore sfxposix)

# The builder of self-extractors.
add_executable(mksfx tools/mksfx.cpp tools/mksfx_zip.cpp tools/mksfx_layout.cpp tools/mksfx_span.cpp tools/mksfx_files.cpp tools/mksfx_pe.cpp tools/mksfx_tree.cpp startup/header_check.cpp decode/crc32.cpp
  archive/entry_name.cpp startup/unicode_text.cpp platform/posix/codepage.cpp)
target_include_directories(mksfx PRIVATE ${CMAKE_SOURCE_DIR} ${SFX_LIBDEFLATE_INCLUDE})
target_compile_options(mksfx PRIVATE ${SFX_WARNINGS})
find_package(Threads REQUIRED)
target_link_libraries(mksfx PRIVATE ${SFX_LIBDEFLATE_LIBRARY} Threads::Threads)

enable_testing()
add_subdirectory(tests)
if(EXISTS ${CMAKE_SOURCE_DIR}/bench/CMakeLists.txt)
  add_subdirectory(bench)
endif()
