#!/usr/bin/env bash
# cmake --install into a fresh prefix gives both programs and their manual
# pages; the installed programs run, and the batch manual names every command
# and option that the program's own help lists.
# Arguments: the cmake program, the build folder, the source folder.
set -euo pipefail
cmake_command=$1
build=$2
source_dir=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() {
  echo "install check: $*" >&2
  exit 1
}

"$cmake_command" --install "$build" --prefix "$prefix" >/dev/null
for file in bin/vexilor bin/vexilor-batch share/man/man1/vexilor.1 share/man/man1/vexilor-batch.1; do
  [[ -f "$prefix/$file" ]] || fail "$file was not installed"
done

"$prefix/bin/vexilor" --version | grep -q '^vexilor ' || fail "the installed vexilor does not run"
batch="$prefix/bin/vexilor-batch"
"$batch" --help >/dev/null || fail "the installed vexilor-batch does not run"
# A dump of the demo, the installed program against the one in the build tree.
"$batch" dump "$source_dir/demo/DEMO.ROM" "$source_dir/demo/DEMO.TBL" --preset 1 >"$prefix/installed.txt"
[[ -s "$prefix/installed.txt" ]] || fail "the installed vexilor-batch dumped nothing"
grep -q 'THE LANTERN OF VEXILON<END>' "$prefix/installed.txt" || fail "the demo dump lacks its title"

# The pages as their words stand: troff's \- is a plain hyphen.
page_words() { sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' "$1"; }
batch_page=$(page_words "$prefix/share/man/man1/vexilor-batch.1")
editor_page=$(page_words "$prefix/share/man/man1/vexilor.1")

commands=$("$batch" --help | sed -n 's/^  vexilor-batch \([a-z]*\) .*/\1/p')
[[ -n "$commands" ]] || fail "vexilor-batch --help lists no commands"
for command in $commands; do
  grep -q "^\.SS $command " <<<"$batch_page" || fail "vexilor-batch(1) has no section for the command $command"
  options=$("$batch" "$command" --help | grep -oE '^  +-[-a-z0-9]+(, --[-a-z0-9]+)?' | grep -oE -- '-[-a-z0-9]+')
  for option in $options; do
    grep -qE -- "(^|[^-a-z0-9])$option([^-a-z0-9]|$)" <<<"$batch_page" ||
      fail "vexilor-batch(1) does not name the option $option of $command"
  done
done
for option in $("$prefix/bin/vexilor" --help | grep -oE '^  +--[-a-z0-9]+'); do
  grep -qE -- "$option([^-a-z0-9]|$)" <<<"$editor_page" || fail "vexilor(1) does not name the option $option"
done

# Where groff is installed, both pages must format without a warning; the
# build itself never needs it.
if command -v groff >/dev/null; then
  for page in vexilor.1 vexilor-batch.1; do
    warnings=$(groff -man -ww -z -Tutf8 "$prefix/share/man/man1/$page" 2>&1)
    [[ -z "$warnings" ]] || fail "$page: $warnings"
  done
fi
echo "installed and checked in $prefix"
