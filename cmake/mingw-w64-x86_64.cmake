# 64-bit Windows with the mingw-w64 cross compilers (posix thread model).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOVEK_MINGW_TARGET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
