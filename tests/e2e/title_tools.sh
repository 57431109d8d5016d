#!/usr/bin/env bash
# The title's link check and SELF wrapper on small executables built here: the check accepts
# a program whose only relocations are R_X86_64_RELATIVE and refuses one with any other kind;
# the wrapper puts the ELF unchanged behind the SELF header and refuses unknown damage.
#
#   title_tools.sh CC ELF_CHECK SELF_WRAP
set -uo pipefail
cc="$1" elf_check="$2" self_wrap="$3"
work="$(mktemp -d "${TMPDIR:-/tmp}/quelmar-tools.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Eight relative pointers and, in the bad variant, a pointer to an indirect function, which the
# linker can only express as R_X86_64_IRELATIVE.
cat > "$work/program.c" <<'C'
static int targets[8];
int* pointers[] = {&targets[0], &targets[1], &targets[2], &targets[3],
                   &targets[4], &targets[5], &targets[6], &targets[7]};
#ifdef WITH_IFUNC
static int plain(void) { return 1; }
static int (*pick(void))(void) { return plain; }
int chosen(void) __attribute__((ifunc("pick")));
int (*chosen_pointer)(void) = chosen;
#endif
void start(void) {}
C
link() {
  "$cc" -O2 -ffreestanding -fPIE -fno-stack-protector -static-pie -nostdlib -nostartfiles \
    -Wl,-e,start,-z,nopack-relative-relocs,-z,max-page-size=0x1000 "$@"
}
link -o "$work/good.elf" "$work/program.c" || fail "cannot link the good program"
link -DWITH_IFUNC -o "$work/bad.elf" "$work/program.c" || fail "cannot link the bad program"

"$elf_check" "$work/good.elf" || fail "check refused relative relocations only"
"$elf_check" "$work/bad.elf" 2> "$work/bad.txt" && fail "check accepted an IRELATIVE relocation"
grep -q "only R_X86_64_RELATIVE" "$work/bad.txt" || fail "check gave no reason: $(cat "$work/bad.txt")"

"$self_wrap" "$work/good.elf" "$work/good.bin" || fail "wrapper refused a plain program"
[ "$(head -c 4 "$work/good.bin" | od -An -tx4 | tr -d ' ')" = "1d3d154f" ] || fail "no SELF magic"
cmp -s -i 288:0 "$work/good.bin" "$work/good.elf" || fail "the ELF does not follow the header"
"$self_wrap" "$work/good.elf" "$work/x.bin" --broken nonsense 2> /dev/null && fail "unknown damage"
echo "title tools behave"
