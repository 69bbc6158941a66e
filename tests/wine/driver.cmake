# Test programs for the tests under Wine, built by the win32 build:
#   uidriver.exe  drives the windows of the program under test
#   boxdemo.exe   shows one message box; the harness's own test uses it
# Both are ordinary MinGW programs (unlike the stub, they use the C runtime),
# linked statically so that Wine needs only its own system DLLs.
add_executable(uidriver ${CMAKE_CURRENT_LIST_DIR}/uidriver.cpp)
target_compile_options(uidriver PRIVATE -O2 -Wall -Wextra)
target_link_options(uidriver PRIVATE -static -static-libgcc -static-libstdc++)
target_link_libraries(uidriver PRIVATE user32 shell32)

add_executable(boxdemo WIN32 ${CMAKE_CURRENT_LIST_DIR}/boxdemo.c)
target_compile_options(boxdemo PRIVATE -O2 -Wall -Wextra)
target_link_options(boxdemo PRIVATE -static -static-libgcc)
target_link_libraries(boxdemo PRIVATE user32)

set_target_properties(uidriver boxdemo PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} SUFFIX .exe)
