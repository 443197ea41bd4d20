# Windows with the mingw-w64 cross compilers (posix thread model), for the
# target TOVEK_MINGW_TARGET (i686-w64-mingw32 or x86_64-w64-mingw32), set by
# the toolchain file of each architecture.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${TOVEK_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOVEK_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${TOVEK_MINGW_TARGET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TOVEK_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
