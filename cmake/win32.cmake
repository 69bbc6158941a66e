# The Windows stub: PE32 for i686, no C runtime, only system DLLs.
# The packed data comes from mkdata of a native build (SFX_HOST_TOOLS).
if(NOT SFX_HOST_TOOLS OR NOT EXISTS ${SFX_HOST_TOOLS}/mkdata)
  message(FATAL_ERROR "Set SFX_HOST_TOOLS to a native build folder that holds mkdata")
endif()

add_custom_command(
  OUTPUT ${SFX_PACKED_DATA} ${SFX_MESSAGE_NUMBERS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SFX_GEN_DIR}
  COMMAND ${SFX_HOST_TOOLS}/mkdata ${CMAKE_SOURCE_DIR}/data ${SFX_PACKED_DATA} ${SFX_MESSAGE_NUMBERS}
  DEPENDS ${SFX_HOST_TOOLS}/mkdata ${SFX_DATA_INPUTS}
  COMMENT "Packing messages and dialog templates")

# The stub's resources: the icon, drawn by tools/make_icon.py, and the
# manifest, compiled by windres into an object that is linked like any other.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(SFX_ICON ${SFX_GEN_DIR}/sfxstub.ico)
set(SFX_RESOURCES ${SFX_GEN_DIR}/stub_resources.o)
add_custom_command(
  OUTPUT ${SFX_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SFX_GEN_DIR}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/make_icon.py ${SFX_ICON}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/make_icon.py
  COMMENT "Drawing the stub's icon")
set(SFX_MANIFEST ${SFX_GEN_DIR}/stub.manifest)
add_custom_command(
  OUTPUT ${SFX_MANIFEST}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${SFX_GEN_DIR}
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/pack_manifest.py
          ${CMAKE_SOURCE_DIR}/data/stub.manifest ${SFX_MANIFEST}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/pack_manifest.py ${CMAKE_SOURCE_DIR}/data/stub.manifest
  COMMENT "Packing the stub's manifest")
# The generated folder comes first: the packed manifest is the one taken.
add_custom_command(
  OUTPUT ${SFX_RESOURCES}
  COMMAND ${CMAKE_RC_COMPILER} -O coff -I ${SFX_GEN_DIR} -I ${CMAKE_SOURCE_DIR}/data
          ${CMAKE_SOURCE_DIR}/data/stub_resources.rc ${SFX_RESOURCES}
  DEPENDS ${CMAKE_SOURCE_DIR}/data/stub_resources.rc ${SFX_MANIFEST} ${SFX_ICON}
  COMMENT "Compiling the stub's resources")

# Size first. Arguments are pushed rather than stored into a frame reserved
# for them (-mno-accumulate-outgoing-args), which saves some 4 KiB; that
# needs the stack probes of large frames gone (-mno-stack-arg-probe), which
# is safe because no frame may reach 4000 bytes (an error in every build):
# each touches the stack within the guard page below the last.
# Data keeps the ABI's alignment instead of a cache line's, and code is not
# duplicated for loop headers or jump threading. A switch is a chain of
# compares, not a table of addresses, each of which would also need a
# relocation.
set(SFX_STUB_COMPILE_OPTIONS
  -Oz -mpreferred-stack-boundary=2 -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables
  -fno-stack-protector -fno-threadsafe-statics -ffunction-sections
  -fno-ident -fomit-frame-pointer -fno-inline-functions-called-once -fconserve-stack
  -fno-tree-ch -fno-tree-dominator-opts -malign-data=abi -fno-jump-tables
  -mno-stack-arg-probe -mno-accumulate-outgoing-args -Werror=frame-larger-than=4000)

add_executable(sfxstub WIN32
  ${SFX_CORE_SOURCES} ${SFX_PACKED_DATA} ${SFX_MESSAGE_NUMBERS}
  ui/dialog_front_end.cpp
  ui/main_dialog.cpp
  ui/folder_browser.cpp
  ui/busy_loop.cpp
  ui/password_store.cpp
  ui/centre_window.cpp
  ui/full_archiver.cpp
  ui/meter.cpp
  ui/password_dialog.cpp
  ui/licence_dialog.cpp
  ${SFX_RESOURCES}
  startup/entry_win32.cpp
  platform/win32/runtime.cpp
  platform/win32/system_text.cpp
  platform/win32/programs.cpp
  platform/win32/callers_output.cpp)
target_include_directories(sfxstub PRIVATE ${CMAKE_SOURCE_DIR} ${SFX_GEN_DIR})
target_compile_options(sfxstub PRIVATE ${SFX_WARNINGS} ${SFX_STUB_COMPILE_OPTIONS})
# The decoder's inner loop is where the time goes: it is compiled for speed,
# and the CRC as small code that does not give up speed for size; the rest
# of the decoder (block headers, tables, the last bytes of each piece) as
# small as it gets.
set_source_files_properties(decode/inflate_fast.cpp PROPERTIES COMPILE_OPTIONS "-O2;-finline-functions-called-once;-ftree-ch;-ftree-dominator-opts")
set_source_files_properties(decode/crc32.cpp PROPERTIES COMPILE_OPTIONS "-Os;-ftree-ch;-ftree-dominator-opts")
# The AES cipher and SHA-1 run over every byte of an encrypted entry (and
# SHA-1 some 8,000 times per entry for its keys): small code that keeps its
# loops, as the CRC does. (-Oz makes these two larger, not smaller.)
set_source_files_properties(decode/aes.cpp decode/sha1.cpp
  PROPERTIES COMPILE_OPTIONS "-Os;-ftree-ch;-ftree-dominator-opts")

# The stub is optimised as one program at link time (-flto): functions used
# from one file only are inlined or get register arguments, and code and
# data nobody reaches go; some 1.8 KiB less. Each file keeps its own options
# above (the decoder's loop stays -O2). The warnings and the frame limit are
# checked again at link time, where inlining across files makes frames
# larger. The optimised program is one section of code, not a section per
# function: each of those is aligned to four bytes, which cost 320 bytes
# (unused functions are gone already). The memory routines stay ordinary
# code: the compiler calls them on its own, after the program is optimised.
set(SFX_STUB_LINK_TIME_OPTIONS ${SFX_STUB_COMPILE_OPTIONS})
list(REMOVE_ITEM SFX_STUB_LINK_TIME_OPTIONS -ffunction-sections)
target_compile_options(sfxstub PRIVATE -flto)
target_link_options(sfxstub PRIVATE -flto -flto-partition=one ${SFX_WARNINGS} ${SFX_STUB_LINK_TIME_OPTIONS})
set_source_files_properties(platform/win32/runtime.cpp PROPERTIES COMPILE_OPTIONS -fno-lto)

# The LZMA decoder in its small form: each bit a call, loops kept.
set_source_files_properties(decode/lzma.cpp PROPERTIES COMPILE_DEFINITIONS SFX_LZMA_SMALL)
# Two sections and relocations (cmake/stub.ld): the loader may place the
# image anywhere (dynamic base) and runs no data (NX). No link time in the
# header (the same sources give the same bytes); finish_stub.py then moves
# the relocation table into the code section, packs the headers into one
# block and cuts trailing zeros from the file.
target_link_options(sfxstub PRIVATE
  -nostdlib -nostartfiles -s -Wl,--gc-sections -Wl,-e,_SfxEntry@0
  -Wl,--subsystem,windows -Wl,--disable-runtime-pseudo-reloc
  -Wl,--dynamicbase -Wl,--nxcompat -Wl,--no-insert-timestamp -Wl,-T,${CMAKE_SOURCE_DIR}/cmake/stub.ld)
target_link_libraries(sfxstub PRIVATE kernel32 user32 gdi32 advapi32 gcc)
set_target_properties(sfxstub PROPERTIES OUTPUT_NAME sfxstub SUFFIX .exe
  LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/stub.ld)
add_custom_command(TARGET sfxstub POST_BUILD
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/tools/finish_stub.py $<TARGET_FILE:sfxstub>
  COMMENT "Finishing the stub's headers")

include(${CMAKE_SOURCE_DIR}/cmake/win32_mksfx.cmake)

include(${CMAKE_SOURCE_DIR}/tests/wine/driver.cmake)
