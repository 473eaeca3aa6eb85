#!/usr/bin/env bash
# Builds the Windows libraries into a prefix from Debian's own source packages, the same versions
# the Linux build uses, cross-compiled with MinGW-w64 through cmake/mingw-w64.cmake.
#   scripts/windows-libs.sh [PREFIX]     default build/windows/prefix
# Idempotent: a library whose stamp file exists is skipped. JOBS sets the parallel compiles.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
prefix=$(realpath -m "${1:-$root/build/windows/prefix}")
jobs=${JOBS:-$(nproc)}
work="$prefix/../prefix-src"
toolchain="$root/cmake/mingw-w64.cmake"
triplet=x86_64-w64-mingw32
mkdir -p "$prefix/stamps" "$work"
export VRN_WINDOWS_PREFIX="$prefix"

# The source package unpacked (Debian's patches applied) into $work; prints its folder.
fetch_source() {
  local pkg=$1
  local dir
  dir=$(find "$work" -maxdepth 1 -type d -name "$pkg-[0-9]*" | head -n1)
  if [[ -z "$dir" ]]; then
    (cd "$work" && apt-get source -qq "$pkg" >/dev/null)
    dir=$(find "$work" -maxdepth 1 -type d -name "$pkg-[0-9]*" | head -n1)
  fi
  [[ -n "$dir" ]] || { echo "no source of $pkg" >&2; exit 1; }
  echo "$dir"
}

# cmake_lib <stamp> <source folder> [cmake options...]
cmake_lib() {
  local name=$1 src=$2
  shift 2
  cmake -S "$src" -B "$work/build-$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DVRN_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DCMAKE_INSTALL_LIBDIR="$prefix/lib" -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" >/dev/null
  cmake --build "$work/build-$name" -j "$jobs" >/dev/null
  cmake --install "$work/build-$name" >/dev/null
}

build_expat() {
  local src
  src=$(fetch_source expat)/expat
  # Debian's security patches test "#if XML_DTD == 1", as its autotools build defines it; the CMake
  # build's configuration header defines it empty.
  sed -i 's/^#cmakedefine XML_DTD$/#cmakedefine XML_DTD 1/' "$src/expat_config.h.cmake"
  cmake_lib expat "$src" -DEXPAT_SHARED_LIBS=OFF -DEXPAT_BUILD_TOOLS=OFF \
    -DEXPAT_BUILD_EXAMPLES=OFF -DEXPAT_BUILD_TESTS=OFF -DEXPAT_BUILD_DOCS=OFF -DEXPAT_BUILD_FUZZERS=OFF
}

build_libzip() {
  cmake_lib libzip "$(fetch_source libzip)" -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF \
    -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=ON -DENABLE_BZIP2=OFF \
    -DENABLE_LZMA=OFF -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
}

build_libspng() {
  local src
  src=$(fetch_source libspng)
  # Its static-only build gives the include folder to the shared target, which it then lacks.
  sed -i '/add_library(spng_static/{n;s/target_include_directories(spng /target_include_directories(spng_static /}' \
    "$src/CMakeLists.txt"
  cmake_lib libspng "$src" -DSPNG_SHARED=OFF -DSPNG_STATIC=ON -DBUILD_EXAMPLES=OFF
  # The static archive is named spng_static, and Debian's (meson) build names the package spng.
  mv -f "$prefix/lib/libspng_static.a" "$prefix/lib/libspng.a"
  rm -f "$prefix/lib/pkgconfig/libspng.pc"
  local version
  version=$(basename "$src" | sed 's/^libspng-//')
  cat >"$prefix/lib/pkgconfig/spng.pc" <<PC
prefix=$prefix
Name: spng
Description: PNG decoding and encoding library
Version: $version
Requires.private: zlib
Cflags: -I\${prefix}/include -DSPNG_STATIC
Libs: -L\${prefix}/lib -lspng
PC
}

build_libjpeg_turbo() {
  cmake_lib libjpeg-turbo "$(fetch_source libjpeg-turbo)" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
    -DWITH_TURBOJPEG=ON -DWITH_JAVA=OFF -DWITH_SIMD=ON
}

build_utf8proc() {
  cmake_lib utf8proc "$(fetch_source utf8proc)" -DUTF8PROC_ENABLE_TESTING=OFF
}

build_fmtlib() {
  cmake_lib fmtlib "$(fetch_source fmtlib)" -DFMT_DOC=OFF -DFMT_TEST=OFF
}

build_re2() {
  local src
  src=$(fetch_source re2)
  # Debian's source leaves out the generated Unicode tables; its build makes them from unicode-data.
  make -C "$src" REBUILD_TABLES=1 re2/perl_groups.cc re2/unicode_groups.cc re2/unicode_casefold.cc >/dev/null
  cmake_lib re2 "$src" -DRE2_BUILD_TESTING=OFF
  # Its CMake build writes no pkg-config file; the build looks re2 up through one.
  local version
  version=$(basename "$src" | sed 's/^re2-//; s/+.*//')
  cat >"$prefix/lib/pkgconfig/re2.pc" <<PC
prefix=$prefix
Name: re2
Description: RE2 is a fast, safe, thread-friendly regular expression engine.
Version: $version
Cflags: -I\${prefix}/include
Libs: -L\${prefix}/lib -lre2
Libs.private: -lpthread
PC
}

build_libsquish() {
  cmake_lib libsquish "$(fetch_source libsquish)" -DBUILD_SQUISH_WITH_OPENMP=OFF -DBUILD_SQUISH_WITH_SSE2=ON \
    -DBUILD_SQUISH_EXTRA=OFF
}

build_meshoptimizer() {
  cmake_lib meshoptimizer "$(fetch_source meshoptimizer)" -DMESHOPT_BUILD_SHARED_LIBS=OFF -DMESHOPT_BUILD_DEMO=OFF \
    -DMESHOPT_BUILD_GLTFPACK=OFF
}

# Only the reentrant static library and its headers: the program uses qhull_r alone, and the rest of
# the source builds programs, the C++ wrapper and the non-reentrant library.
build_qhull() {
  local src
  src=$(fetch_source qhull)
  cmake -S "$src" -B "$work/build-qhull" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DVRN_WINDOWS_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$work/build-qhull" -j "$jobs" --target qhullstatic_r >/dev/null
  mkdir -p "$prefix/include/libqhull_r" "$prefix/lib"
  cp "$src"/src/libqhull_r/*.h "$prefix/include/libqhull_r/"
  cp "$work/build-qhull/libqhullstatic_r.a" "$prefix/lib/"
}

build_googletest() {
  cmake_lib googletest "$(fetch_source googletest)" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -Dgtest_disable_pthreads=OFF
}

build_libsodium() {
  local src
  src=$(fetch_source libsodium)
  [[ -x "$src/configure" ]] || (cd "$src" && autoreconf -fi >/dev/null 2>&1)
  mkdir -p "$work/build-libsodium"
  (cd "$work/build-libsodium" &&
    "$src/configure" --host=$triplet --prefix="$prefix" --libdir="$prefix/lib" --disable-shared \
      --enable-static --disable-dependency-tracking CC=$triplet-gcc-posix >/dev/null &&
    make -j "$jobs" >/dev/null && make install >/dev/null)
}

# The header-only libraries come from the Linux packages.
build_headers() {
  mkdir -p "$prefix/include" "$prefix/share/cmake"
  cp -a /usr/include/nlohmann "$prefix/include/"
  cp -a /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
}

# The black-box tests' HTTP client. Debian's binary package splits cpp-httplib into a header and a
# shared library; its source keeps the whole header-only form, which builds for Windows as it is.
build_cpphttplib() {
  local src
  src=$(fetch_source cpp-httplib)
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
  cp "$src/httplib.h" "$prefix/include/"
  cat >"$prefix/lib/pkgconfig/cpp-httplib.pc" <<PC
prefix=$prefix
includedir=\${prefix}/include

Name: cpp-httplib
Description: A C++ HTTP client and server, header-only
Version: $(sed -n 's/^#define CPPHTTPLIB_VERSION "\(.*\)"/\1/p' "$src/httplib.h")
Libs: -lws2_32 -lcrypt32
Cflags: -I\${includedir}
PC
}

# The sources are fetched one after another (apt), then the libraries are built side by side: none
# needs another, and most of each build is a configure step on one core. Each build's output goes
# to its log, shown when it fails.
libs=(headers expat libzip libspng libjpeg_turbo utf8proc fmtlib re2 libsquish meshoptimizer qhull googletest libsodium
  cpphttplib)
declare -A source_pkg=([expat]=expat [libzip]=libzip [libspng]=libspng [libjpeg_turbo]=libjpeg-turbo
  [utf8proc]=utf8proc [fmtlib]=fmtlib [re2]=re2 [libsquish]=libsquish [meshoptimizer]=meshoptimizer [qhull]=qhull
  [googletest]=googletest
  [libsodium]=libsodium [cpphttplib]=cpp-httplib)
pending=()
for lib in "${libs[@]}"; do
  [[ -f "$prefix/stamps/$lib.done" ]] && continue
  pending+=("$lib")
  [[ -n "${source_pkg[$lib]:-}" ]] && fetch_source "${source_pkg[$lib]}" >/dev/null
done

start=$SECONDS
declare -A builder
for lib in "${pending[@]}"; do
  echo "== building $lib for Windows"
  (
    lib_start=$SECONDS
    "build_$lib"
    echo "   $lib: $((SECONDS - lib_start)) s"
  ) >"$work/$lib.log" 2>&1 &
  builder[$lib]=$!
done
failed=0
for lib in "${pending[@]}"; do
  if wait "${builder[$lib]}"; then
    tail -n 1 "$work/$lib.log"
    touch "$prefix/stamps/$lib.done"
  else
    echo "== building $lib for Windows failed:" >&2
    cat "$work/$lib.log" >&2
    failed=1
  fi
done
((${#pending[@]} == 0)) || echo "   all libraries: $((SECONDS - start)) s"
exit $failed
