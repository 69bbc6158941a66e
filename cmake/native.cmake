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
  OUTPUT ${SFX_PACKED_DATA} ${SFX_MESSAGE_NUMBERS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SFX_GEN_DIR}
  COMMAND mkdata ${CMAKE_SOURCE_DIR}/data ${SFX_PACKED_DATA} ${SFX_MESSAGE_NUMBERS}
  DEPENDS mkdata ${SFX_DATA_INPUTS}
  COMMENT "Packing messages and dialog templates")

# The core and the POSIX stand-in for the platform.
add_library(sfxcore STATIC ${SFX_CORE_SOURCES} ${SFX_PACKED_DATA} ${SFX_MESSAGE_NUMBERS} ui/console_front_end.cpp ui/password_store.cpp
  ui/console_progress.cpp archive/central_modes.cpp archive/keys_ahead.cpp)
target_include_directories(sfxcore PUBLIC ${CMAKE_SOURCE_DIR} ${SFX_GEN_DIR})
target_compile_options(sfxcore PRIVATE ${SFX_WARNINGS})
# Unix modes from the central directory: the native build restores them.
target_compile_definitions(sfxcore PUBLIC SFX_ENTRY_MODES)
# AES keys derived ahead on a second thread (archive/keys_ahead.h).
find_package(Threads REQUIRED)
target_compile_definitions(sfxcore PUBLIC SFX_KEYS_AHEAD)
target_link_libraries(sfxcore PUBLIC Threads::Threads)

# The LZMA decoder (method 14), a leaf of its own until extraction uses it.
add_library(sfxlzma STATIC decode/lzma.cpp)
target_include_directories(sfxlzma PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(sfxlzma PRIVATE ${SFX_WARNINGS})

add_library(sfxposix STATIC
  platform/posix/files.cpp
  platform/posix/paths.cpp
  platform/posix/process.cpp
  platform/posix/programs.cpp
  platform/posix/command_words.cpp
  platform/posix/strings.cpp
  platform/posix/codepage.cpp
  platform/posix/console_text.cpp
  platform/posix/system_text.cpp
  platform/posix/message_box.cpp
  platform/posix/volumes.cpp
  platform/posix/sandbox.cpp
  platform/posix/shell_paths.cpp
  platform/posix/entry_modes.cpp
  platform/posix/read_at.cpp
  platform/posix/threads.cpp)
target_include_directories(sfxposix PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_options(sfxposix PRIVATE ${SFX_WARNINGS})
find_package(Threads REQUIRED)
target_link_libraries(sfxposix PUBLIC Threads::Threads)

# The console self-extractor stub.
add_executable(sfxstub startup/main_posix.cpp)
target_compile_options(sfxstub PRIVATE ${SFX_WARNINGS})
target_link_libraries(sfxstub PRIVATE sfxcore sfxposix)

# The builder of self-extractors: the shared builder sources with its POSIX
# layer, libdeflate, Zopfli and liblzma for compressing, and OpenSSL's
# libcrypto for encrypting AES entries.
include(GNUInstallDirs)
# Where the stubs are installed, and that folder as seen from the installed
# mksfx, which looks for its Windows stub there (so the tree can move).
set(SFX_STUB_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/arcova-sfx)
file(RELATIVE_PATH SFX_STUB_DIR_FROM_BIN ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${SFX_STUB_INSTALL_DIR})
find_path(SFX_ZOPFLI_INCLUDE zopfli/zopfli.h REQUIRED)
find_library(SFX_ZOPFLI_LIBRARY NAMES zopfli REQUIRED)
add_executable(mksfx ${SFX_BUILDER_SOURCES} builder/files_posix.cpp builder/system_posix.cpp
  builder/compress_libdeflate.cpp builder/compress_lzma.cpp builder/aes_writer_openssl.cpp platform/posix/codepage.cpp)
target_include_directories(mksfx PRIVATE ${CMAKE_SOURCE_DIR} ${SFX_LIBDEFLATE_INCLUDE} ${SFX_ZOPFLI_INCLUDE})
target_compile_options(mksfx PRIVATE ${SFX_WARNINGS})
target_compile_definitions(mksfx PRIVATE SFX_VERSION="${PROJECT_VERSION}"
  SFX_INSTALLED_STUB_DIR="${SFX_STUB_DIR_FROM_BIN}")
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(LibLZMA REQUIRED)
target_link_libraries(mksfx PRIVATE ${SFX_LIBDEFLATE_LIBRARY} ${SFX_ZOPFLI_LIBRARY} LibLZMA::LibLZMA OpenSSL::Crypto
  Threads::Threads)

# cmake --install: the builder, its manual page, and the stubs it builds on
# (the Windows stub from the win32 build beside this one, when there is one).
install(TARGETS mksfx RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_SOURCE_DIR}/builder/mksfx.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(TARGETS sfxstub RUNTIME DESTINATION ${SFX_STUB_INSTALL_DIR})
if(SFX_WIN32_DIR)
  install(FILES ${SFX_WIN32_DIR}/sfxstub.exe DESTINATION ${SFX_STUB_INSTALL_DIR})
endif()

enable_testing()
add_subdirectory(tests)
add_subdirectory(bench)
