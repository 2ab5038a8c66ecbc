#!/usr/bin/env bash
# Builds the tool chain's runtime objects that Tolmar.dll links (pieces of
# libgcc, libgcc_eh and libsupc++) for the i386, from the compiler's own
# sources (Debian's gcc-12-source, the release the cross compiler was built
# from).
#
#   build-i386-pieces.sh OUT_DIR
#
# writes OUT_DIR/libgcc.a, OUT_DIR/libgcc_eh.a and OUT_DIR/libsupc++.a.
#
# The cross compiler's own archives were built for its default processor, the
# Pentium Pro, and hold CMOV and FCOMI. The recipe below compiles each piece
# the way the compiler's build compiled it, with the few configuration headers
# of toolchain/config standing in for the ones that build generates. Before
# it is trusted, the recipe is checked: built for the default processor, every
# piece must give the very instructions of the same member of the installed
# archive. Only then is it built again with -march=i386.
#
# The result is kept in a cache folder shared by every checkout of the
# machine, under a key made of this script, the configuration headers, the
# compiler and the sources, so that a fresh clone takes it at once:
#   ${TOLMAR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tolmar}/i386-pieces/<key>/
set -euo pipefail

out=${1:?usage: build-i386-pieces.sh OUT_DIR}
here=$(cd "$(dirname "$0")" && pwd)
cc=i686-w64-mingw32-gcc-win32
cxx=i686-w64-mingw32-g++-win32
# The processor (scheduled as the installed pieces were), and the DLL's own
# rule for a path that the compiler proves would dereference null: it faults
# there instead of at a UD2, an instruction of the Pentium Pro.
march="-march=i386 -mtune=generic -Wa,-march=i386+387 -fno-isolate-erroneous-paths-dereference"

die() { echo "build-i386-pieces: $*" >&2; exit 1; }

# The pieces: archive, object, source in the compiler's tree, how it is
# compiled (the compiler's build used these flags for them):
#   lib2     libgcc's C functions
#   lib2div  libgcc's division functions, which may trap
#   eh       libgcc_eh's unwinder and emulated TLS
#   asm      libgcc's assembly
#   supc     libsupc++'s C++ sources
#   demangle libsupc++'s demangler, a C source of libiberty
pieces() {
    cat <<'EOF'
libgcc     _chkstk_ms          libgcc/config/i386/cygwin.S            asm      -DL_chkstk_ms
libgcc     _ctors              libgcc/libgcc2.c                       lib2     -DL_ctors
libgcc     _udivmoddi4         libgcc/libgcc2.c                       lib2div  -DL_udivmoddi4
libgcc     _udivdi3            libgcc/libgcc2.c                       lib2div  -DL_udivdi3
libgcc     gthr-win32          libgcc/config/i386/gthr-win32.c        lib2
libgcc_eh  unwind-dw2          libgcc/unwind-dw2.c                    eh
libgcc_eh  unwind-dw2-fde      libgcc/unwind-dw2-fde.c                eh
libgcc_eh  emutls              libgcc/emutls.c                        eh
libsupc++  class_type_info     libstdc++-v3/libsupc++/class_type_info.cc     supc
libsupc++  del_op              libstdc++-v3/libsupc++/del_op.cc              supc
libsupc++  del_ops             libstdc++-v3/libsupc++/del_ops.cc             supc
libsupc++  eh_alloc            libstdc++-v3/libsupc++/eh_alloc.cc            supc
libsupc++  eh_call             libstdc++-v3/libsupc++/eh_call.cc             supc
libsupc++  eh_catch            libstdc++-v3/libsupc++/eh_catch.cc            supc
libsupc++  eh_exception        libstdc++-v3/libsupc++/eh_exception.cc        supc
libsupc++  eh_globals          libstdc++-v3/libsupc++/eh_globals.cc          supc
libsupc++  eh_personality      libstdc++-v3/libsupc++/eh_personality.cc      supc
libsupc++  eh_term_handler     libstdc++-v3/libsupc++/eh_term_handler.cc     supc
libsupc++  eh_terminate        libstdc++-v3/libsupc++/eh_terminate.cc        supc
libsupc++  eh_throw            libstdc++-v3/libsupc++/eh_throw.cc            supc
libsupc++  eh_type             libstdc++-v3/libsupc++/eh_type.cc             supc
libsupc++  eh_unex_handler     libstdc++-v3/libsupc++/eh_unex_handler.cc     supc
libsupc++  si_class_type_info  libstdc++-v3/libsupc++/si_class_type_info.cc  supc
libsupc++  tinfo               libstdc++-v3/libsupc++/tinfo.cc               supc
libsupc++  vterminate          libstdc++-v3/libsupc++/vterminate.cc          supc
libsupc++  cp-demangle         libiberty/cp-demangle.c                demangle -DIN_GLIBCPP_V3 -DHAVE_STDLIB_H -DHAVE_STRING_H
EOF
}

# --- The inputs and the cache key ---------------------------------------------

tarball=$(ls /usr/src/gcc-12/gcc-12.*.tar.xz 2>/dev/null | head -n1) ||
    true
[ -n "$tarball" ] || die "the compiler's sources are missing (Debian package gcc-12-source; scripts/setup.sh installs it)"
command -v "$cc" >/dev/null || die "$cc is missing"
ref_dir=$(dirname "$("$cc" -print-libgcc-file-name)")
for a in libgcc libgcc_eh libsupc++; do
    [ -f "$ref_dir/$a.a" ] || die "$ref_dir/$a.a is missing"
done

key=$({
    cat "$0" "$here"/config/*.h "$here"/config/sys/*.h
    "$cc" --version
    "$cxx" --version
    sha256sum "$ref_dir"/libgcc.a "$ref_dir"/libgcc_eh.a "$ref_dir"/libsupc++.a | cut -d' ' -f1
    stat -c '%n %s %Y' "$tarball"
} | sha256sum | cut -c1-16)
cache_root=${TOLMAR_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tolmar}
cache=$cache_root/i386-pieces/$key

install_from_cache() {
    mkdir -p "$out"
    for a in libgcc libgcc_eh libsupc++; do
        cp "$cache/$a.a" "$out/$a.a.tmp"
        mv "$out/$a.a.tmp" "$out/$a.a"
    done
}

if [ -f "$cache/complete" ]; then
    install_from_cache
    exit 0
fi

# --- Build --------------------------------------------------------------------

work=$(mktemp -d "${TMPDIR:-/tmp}/tolmar-i386-pieces.XXXXXX")
trap 'rm -rf "$work"' EXIT
started=$SECONDS

# Only the folders that the pieces include from.
top=$(tar -tJf "$tarball" 2>/dev/null | head -n1 | cut -d/ -f1) || true
[ -n "$top" ] || die "cannot read $tarball"
tar -xJf "$tarball" -C "$work" --wildcards \
    "$top/libgcc/*" "$top/libstdc++-v3/libsupc++/*" "$top/include/*" \
    "$top/gcc/tsystem.h" "$top/gcc/coretypes.h" \
    "$top/libiberty/cp-demangle.c" "$top/libiberty/cp-demangle.h"
src=$work/$top

# The headers that the compiler's build links or generates from its sources.
gen=$work/gen
mkdir -p "$gen"
cp -r "$here"/config/. "$gen"/
cp "$src/libgcc/unwind-generic.h" "$gen/unwind.h"
cp "$src/libgcc/config/i386/w32-unwind.h" "$gen/md-unwind-support.h"
cp "$src/libgcc/config/i386/gthr-win32.h" "$gen/gthr-default.h"

# One piece, for one processor (ARCH "default": the compiler's default).
compile() {
    local arch=$1 dest=$2 object=$3 source=$4 kind=$5
    shift 5
    case $arch in
    default) arch="" ;;
    i386) arch=$march ;;
    esac
    local libgcc=(-O2 -DIN_GCC -DCROSS_DIRECTORY_STRUCTURE -DIN_LIBGCC2 -fbuilding-libgcc
                  -fno-stack-protector -I"$gen" -I"$src/libgcc" -I"$src/gcc" -I"$src/include")
    local cmd
    case $kind in
    lib2)     cmd=("$cc" "${libgcc[@]}") ;;
    lib2div)  cmd=("$cc" "${libgcc[@]}" -fexceptions -fnon-call-exceptions) ;;
    eh)       cmd=("$cc" "${libgcc[@]}" -fexceptions) ;;
    asm)      cmd=("$cc" "${libgcc[@]}" -xassembler-with-cpp) ;;
    supc)     cmd=("$cxx" -O2 -std=gnu++17 -fno-implicit-templates -ffunction-sections
                   -fdata-sections -I"$src/libstdc++-v3/libsupc++" -I"$src/libgcc") ;;
    demangle) cmd=("$cc" -O2 -I"$src/include" -I"$src/libiberty") ;;
    *) die "unknown kind $kind" ;;
    esac
    # The sources warn about their own built-in declarations; they are not
    # this project's code.
    "${cmd[@]}" $arch -w "$@" -c "$src/$source" -o "$dest/$object.o"
    # The installed archives carry no debugging sections (hand-written CFI
    # goes to .debug_frame).
    i686-w64-mingw32-objcopy --strip-debug "$dest/$object.o"
}
export -f compile die
export cc cxx src gen march

build_all() {
    local arch=$1 dest=$2
    mkdir -p "$work/$dest"
    # (dest is a folder name inside $work, which the commands run in)
    pieces | awk -v arch="$arch" -v dest="$dest" '{
        printf "compile %s %s %s %s %s", arch, dest, $2, $3, $4
        for (i = 5; i <= NF; ++i) printf " %s", $i
        printf "\n" }' |
        (cd "$work" && xargs -P "$(nproc)" -I{} bash -c '{}')
}

# The instructions of an object, without addresses, symbols and jump targets'
# names, which a stripped archive member does not keep.
instructions() {
    i686-w64-mingw32-objdump -d --no-show-raw-insn "$1" | sed 1,3d | grep -v -e '^$' -e '>:$' |
        sed -E 's/<[^>]*>//g; s/^ *[0-9a-f]+:[[:space:]]*//'
}

# 1. The recipe, checked against the installed archives.
build_all default ref
mkdir -p "$work/installed"
for a in libgcc libgcc_eh libsupc++; do
    mkdir -p "$work/installed/$a"
    (cd "$work/installed/$a" && ar x "$ref_dir/$a.a")
done
bad=0
while read -r archive object _; do
    member=$work/installed/$archive/$object.o
    [ -f "$member" ] || { echo "build-i386-pieces: $archive.a has no $object.o" >&2; bad=1; continue; }
    if ! diff <(instructions "$work/ref/$object.o") <(instructions "$member") >"$work/diff"; then
        echo "build-i386-pieces: $object.o built here differs from $archive.a's:" >&2
        head -n 20 "$work/diff" >&2
        bad=1
    fi
done < <(pieces)
[ $bad -eq 0 ] || die "the recipe does not reproduce the installed objects; nothing was built"

# 2. The pieces for the i386.
build_all i386 i386
mkdir -p "$work/lib"
for a in libgcc libgcc_eh libsupc++; do
    objects=$(pieces | awk -v a="$a" -v d="$work/i386" '$1 == a { print d "/" $2 ".o" }')
    # shellcheck disable=SC2086
    ar rcsD "$work/lib/$a.a" $objects
done

mkdir -p "$cache_root/i386-pieces"
staging=$(mktemp -d "$cache_root/i386-pieces/.new.XXXXXX")
cp "$work"/lib/*.a "$staging"/
echo "built in $((SECONDS - started)) s from $tarball" >"$staging/complete"
rm -rf "$cache"
mv "$staging" "$cache" 2>/dev/null || rm -rf "$staging"  # another build won the race
install_from_cache
echo "build-i386-pieces: $(pieces | wc -l) objects rebuilt for the i386 in $((SECONDS - started)) s, kept in $cache"
