#!/usr/bin/env bash
# Holds the module order: every folder under src/ with sources is a module listed in
# src/modules.txt and stands directly under src/ (no module inside another's folder); each module's src/<module>/uses.txt names only modules listed above it; the
# declared uses have no circle; and no source file includes a header of a module its own
# module has not declared. Prints one line per fault (file and line) and exits 1 on any.
# Usage: check_modules.sh [ROOT]   (ROOT holds src/; default: this script's project)
set -uo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
src="$root/src"
order_file="$src/modules.txt"
faults=0
fault() { echo "$1"; faults=$((faults + 1)); }

[ -f "$order_file" ] || { echo "$order_file: missing"; exit 1; }

# Lines of a list file without comments and blanks, as "LINE<TAB>NAME".
entries() { awk '{ sub(/#.*/, ""); gsub(/[ \t\r]+/, ""); if ($0 != "") print NR "\t" $0 }' "$1"; }

declare -A rank=()
declare -a modules=()
while IFS=$'\t' read -r line name; do
  if [ -n "${rank[$name]+x}" ]; then fault "src/modules.txt:$line: $name is listed twice"; continue; fi
  if [[ "$name" == */* ]]; then fault "src/modules.txt:$line: $name: a module is one folder directly under src/"; fi
  rank[$name]=${#modules[@]}
  modules+=("$name")
done < <(entries "$order_file")

# Modules that exist, and every folder with sources must be one of them.
declare -a present=()
for m in "${modules[@]}"; do
  # A module exists once its folder holds sources or its uses.txt.
  if [ -f "$src/$m/uses.txt" ] || compgen -G "$src/$m/*.cpp" >/dev/null || compgen -G "$src/$m/*.h" >/dev/null; then
    present+=("$m")
  fi
done
while IFS= read -r dir; do
  rel=${dir#"$src"/}
  if [ "$dir" = "$src" ]; then
    fault "src: holds sources itself; they belong in a module's folder"
  elif [[ "$rel" == */* ]]; then
    fault "src/$rel: a nested module; a module is one folder directly under src/"
  elif [ -z "${rank[$rel]+x}" ]; then
    fault "src/$rel: holds sources but is not a module of src/modules.txt"
  fi
done < <(find "$src" -type f \( -name '*.cpp' -o -name '*.h' \) -printf '%h\n' | sort -u)

# The module a header path belongs to: the longest listed module that is its folder. Sets
# `found` (empty for none) rather than printing, so the include loop forks nothing.
module_of() {
  local d=$1
  found=""
  while [ -n "$d" ] && [ "$d" != "." ]; do
    [ -n "${rank[$d]+x}" ] && { found=$d; return; }
    [[ "$d" == */* ]] || break
    d=${d%/*}
  done
}

declare -A uses=()
edges=""
for m in "${present[@]}"; do
  uf="$src/$m/uses.txt"
  if [ ! -f "$uf" ]; then fault "src/$m: has no uses.txt"; continue; fi
  while IFS=$'\t' read -r line used; do
    if [ -z "${rank[$used]+x}" ]; then fault "src/$m/uses.txt:$line: $used is not a module of src/modules.txt"; continue; fi
    if [ "$used" = "$m" ]; then fault "src/$m/uses.txt:$line: a module does not list itself"; continue; fi
    uses["$m|$used"]=1
    edges+="$used $m"$'\n'
    if [ "${rank[$used]}" -gt "${rank[$m]}" ]; then
      fault "src/$m/uses.txt:$line: $m uses $used, which stands above it in src/modules.txt"
    fi
  done < <(entries "$uf")
done

# A circle among the declared uses, named by tsort.
if [ -n "$edges" ]; then
  loop=$(printf '%s' "$edges" | tsort 2>&1 >/dev/null | grep -v 'input contains a loop' | sed 's/^tsort: //' | tr '\n' ' ')
  [ -z "$loop" ] || fault "src/*/uses.txt: the declared uses run in a circle: $loop"
fi

# Every quoted include of every source file, read by one awk pass as "FILE<TAB>LINE<TAB>HEADER".
files=()
for m in "${present[@]}"; do
  for f in "$src/$m"/*.cpp "$src/$m"/*.h; do
    [ -f "$f" ] && files+=("$f")
  done
done
if [ ${#files[@]} -gt 0 ]; then
  while IFS=$'\t' read -r f line header; do
    rel=${f#"$root"/}
    m=${f#"$src"/}
    m=${m%%/*}
    if [[ "$header" == */* ]]; then module_of "${header%/*}"; else found=""; fi
    if [ -z "$found" ]; then
      fault "$rel:$line: includes \"$header\", which is in no module"
    elif [ "$found" != "$m" ] && [ -z "${uses["$m|$found"]+x}" ]; then
      fault "$rel:$line: includes \"$header\" of module $found, which src/$m/uses.txt does not declare"
    fi
  done < <(awk '/^[[:space:]]*#[[:space:]]*include[[:space:]]*"/ {
      h = $0; sub(/^[^"]*"/, "", h); sub(/".*/, "", h); print FILENAME "\t" FNR "\t" h }' "${files[@]}")
fi

if [ "$faults" -gt 0 ]; then
  echo "module check: $faults fault(s)"
  exit 1
fi
echo "module check: ${#present[@]} modules, order holds"
