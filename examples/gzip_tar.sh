# gzip and tar read what the example wrote.
head -c 200000 /dev/urandom | base64 >input.txt
mkdir -p tree/sub
echo one >tree/one.txt
head -c 3000 /dev/urandom >tree/sub/two.bin
./example || fail "the example failed"
gzip -dc input.txt.gz | cmp -s - input.txt || fail "gzip reads other bytes"
mkdir unpacked
tar -xzf tree.tar.gz -C unpacked || fail "tar cannot read the archive"
found=$(find unpacked -name two.bin | head -n 1)
[ -n "$found" ] && cmp -s "$found" tree/sub/two.bin || fail "the archive lacks tree/sub/two.bin: $(tar -tzf tree.tar.gz)"
