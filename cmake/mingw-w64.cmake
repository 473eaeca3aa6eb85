# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (posix threads), against the library
# prefix that scripts/windows-libs.sh builds. The prefix comes from -DVRN_WINDOWS_PREFIX=<folder> or
# the environment variable of that name.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VRN_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VRN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VRN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VRN_MINGW_TRIPLET}-windres)

if(NOT VRN_WINDOWS_PREFIX AND DEFINED ENV{VRN_WINDOWS_PREFIX})
  set(VRN_WINDOWS_PREFIX "$ENV{VRN_WINDOWS_PREFIX}")
endif()
# try_compile projects read this file again and need the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VRN_WINDOWS_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${VRN_MINGW_TRIPLET} ${VRN_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only: MinGW's zlib also ships an import library, which would make the program
# need zlib1.dll.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(ZLIB_USE_STATIC_LIBS ON)

# pkg-config sees the Windows libraries only, with their static dependencies.
set(ENV{PKG_CONFIG_LIBDIR} "${VRN_WINDOWS_PREFIX}/lib/pkgconfig:/usr/${VRN_MINGW_TRIPLET}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_ARGN --static)

# One self-contained program: libgcc, libstdc++ and winpthread linked in, so it needs no DLL.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
