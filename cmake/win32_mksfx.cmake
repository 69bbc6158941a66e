# The builder for Windows, mksfx.exe: the shared builder sources with its
# Windows layer (builder/*_win32.cpp), which meets the system through its
# wide (UTF-16) calls (builder/win32.h), compressing with zlib from Debian's
# libz-mingw-w64-dev, since libdeflate and Zopfli are not packaged for
# MinGW, and encrypting AES entries with the system's CNG (bcrypt.dll). An ordinary MinGW console program with the C runtime, unlike the
# stub, linked statically so that it needs nothing but the system's DLLs.
find_path(SFX_MINGW_ZLIB_INCLUDE zlib.h REQUIRED)
find_library(SFX_MINGW_ZLIB_LIBRARY NAMES libz.a z REQUIRED)

add_executable(mksfx ${SFX_BUILDER_SOURCES} builder/files_win32.cpp builder/system_win32.cpp
  builder/win32.cpp builder/compress_zlib.cpp builder/aes_writer_cng.cpp)
target_include_directories(mksfx PRIVATE ${CMAKE_SOURCE_DIR} ${SFX_MINGW_ZLIB_INCLUDE})
target_compile_options(mksfx PRIVATE ${SFX_WARNINGS} -O2)
target_compile_definitions(mksfx PRIVATE SFX_VERSION="${PROJECT_VERSION}")
# -municode: the entry point is wmain, which takes the arguments in UTF-16.
# Large address aware: a 32-bit process gets 4 GiB of address space on
# 64-bit Windows instead of 2, room for larger files in memory.
target_link_options(mksfx PRIVATE -municode -static -static-libgcc -static-libstdc++ -s -Wl,--no-insert-timestamp
  -Wl,--large-address-aware)
target_link_libraries(mksfx PRIVATE ${SFX_MINGW_ZLIB_LIBRARY} bcrypt)
set_target_properties(mksfx PROPERTIES OUTPUT_NAME mksfx SUFFIX .exe)
