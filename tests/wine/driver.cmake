# Test programs for the tests under Wine, built by the win32 build:
#   uidriver.exe  drives the windows of the program under test
#   uiwatch.dll   loaded into the program under test by uidriver's "watch"
#                 step; records the texts its windows are given
#   boxdemo.exe   shows one message box; the harness's own test uses it
#   argdump.exe   stands in for the full archiver: writes down its command line
#   recorder.exe  stands in for an installer's program: records where it ran
#   consolerun.exe  a console program that starts another on its console and
#                 writes down what the console then shows
#   crc_test.exe  UpdateCrc as the stub compiles it, checked on both paths
#   resinfo.exe   prints what the system reads of a file's version, icon and
#                 manifest resources
# All are ordinary MinGW programs (unlike the stub, they use the C runtime),
# linked statically so that Wine needs only its own system DLLs.
add_executable(uidriver ${CMAKE_CURRENT_LIST_DIR}/uidriver.cpp)
target_compile_options(uidriver PRIVATE -O2 -Wall -Wextra)
target_link_options(uidriver PRIVATE -static -static-libgcc -static-libstdc++)
target_link_libraries(uidriver PRIVATE user32 shell32)

add_library(uiwatch SHARED ${CMAKE_CURRENT_LIST_DIR}/uiwatch.cpp)
target_compile_options(uiwatch PRIVATE -O2 -Wall -Wextra)
# --kill-at: export the hook as plain "CallWndRetHook", without the @12.
target_link_options(uiwatch PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--kill-at)
target_link_libraries(uiwatch PRIVATE user32)
set_target_properties(uiwatch PROPERTIES PREFIX "" SUFFIX .dll
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

add_executable(boxdemo WIN32 ${CMAKE_CURRENT_LIST_DIR}/boxdemo.c)
add_executable(argdump WIN32 ${CMAKE_CURRENT_LIST_DIR}/argdump.c)
add_executable(recorder WIN32 ${CMAKE_CURRENT_LIST_DIR}/recorder.c)
add_executable(consolerun ${CMAKE_CURRENT_LIST_DIR}/consolerun.c)
target_link_options(consolerun PRIVATE -municode)
foreach(program boxdemo argdump recorder consolerun)
  target_compile_options(${program} PRIVATE -O2 -Wall -Wextra)
  target_link_options(${program} PRIVATE -static -static-libgcc)
endforeach()
target_link_libraries(boxdemo PRIVATE user32)
target_link_libraries(recorder PRIVATE shell32)

add_executable(resinfo ${CMAKE_CURRENT_LIST_DIR}/resinfo.c)
target_compile_options(resinfo PRIVATE -O2 -Wall -Wextra)
target_link_options(resinfo PRIVATE -static -static-libgcc)
target_link_libraries(resinfo PRIVATE version shell32 user32 gdi32)

# The Meter alone in a window of its own, driven through its messages.
add_executable(meter_test ${CMAKE_CURRENT_LIST_DIR}/meter_test.cpp ${CMAKE_SOURCE_DIR}/ui/meter.cpp
  ${CMAKE_SOURCE_DIR}/platform/unicode_text.cpp)
target_include_directories(meter_test PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(meter_test PRIVATE -O2 -Wall -Wextra)
target_link_options(meter_test PRIVATE -static -static-libgcc -static-libstdc++)
target_link_libraries(meter_test PRIVATE user32 gdi32)

set_target_properties(uidriver boxdemo argdump recorder resinfo consolerun meter_test PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} SUFFIX .exe)

# UpdateCrc compiled as the stub compiles it, both paths checked under Wine.
add_executable(crc_test ${CMAKE_CURRENT_LIST_DIR}/crc_test.cpp ${CMAKE_SOURCE_DIR}/decode/crc32.cpp
  ${CMAKE_SOURCE_DIR}/decode/x86_features.cpp)
target_include_directories(crc_test PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(crc_test PRIVATE ${SFX_WARNINGS} ${SFX_STUB_COMPILE_OPTIONS})
target_link_options(crc_test PRIVATE -static -static-libgcc -static-libstdc++)
set_target_properties(crc_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} SUFFIX .exe)

# The AES reader's leaves compiled as the stub compiles them (each file with
# its own options from cmake/win32.cmake), timed under Wine:
#   wine build/win32/aes_bench.exe [MEGABYTES]
add_executable(aes_bench ${CMAKE_SOURCE_DIR}/bench/aes_bench.cpp ${CMAKE_SOURCE_DIR}/decode/aes.cpp
  ${CMAKE_SOURCE_DIR}/decode/sha1.cpp ${CMAKE_SOURCE_DIR}/decode/zip_aes.cpp ${CMAKE_SOURCE_DIR}/decode/x86_features.cpp)
target_include_directories(aes_bench PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(aes_bench PRIVATE ${SFX_WARNINGS} ${SFX_STUB_COMPILE_OPTIONS})
target_compile_definitions(aes_bench PRIVATE __USE_MINGW_ANSI_STDIO=1)
target_link_options(aes_bench PRIVATE -static -static-libgcc -static-libstdc++)
set_target_properties(aes_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} SUFFIX .exe)
