# make_dump FILE KIND BANKS VOICES SIZE [BLOCKS]: random bytes with an FZ
# header at offset 1000, its block count taken from the size unless BLOCKS
# gives the count the header announces.
make_dump() {
  local file=$1 kind=$2 banks=$3 voices=$4 size=$5
  local blocks=${6:-$((size / 1024 - 1))}
  local plus1=$((blocks + 1))
  head -c 1000 /dev/urandom >"$file"
  printf "$(printf '\\x%02x' 0x68 0x90 0x67 0x1c 1 0 "$kind" "$banks" "$voices" 0 \
    $((plus1 & 255)) $((plus1 >> 8)) $((blocks & 255)) $((blocks >> 8)) 0 0)" >>"$file"
  head -c $((size - 1016)) /dev/urandom >>"$file"
}
