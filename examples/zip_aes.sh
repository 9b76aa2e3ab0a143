# 7-Zip (p7zip-full) is the other program: it tests and extracts the
# example's AES archive, and makes the AES archive the example extracts;
# diff compares the trees.
needs p7zip-full 7z
mkdir -p in/sub
echo "first file" >in/a.txt
head -c 50000 /dev/urandom >in/sub/b.bin
(cd in && 7z a -tzip -mem=AES256 -pexample-secret ../theirs.zip a.txt sub >../7z-make.log) ||
  fail "7z could not make its archive: $(cat 7z-make.log)"
./example in ours.zip theirs.zip out >out.txt || fail "the example failed: $(cat out.txt)"
grep -qx "wrong password refused" out.txt || fail "a wrong password passed: $(cat out.txt)"
grep -qx "extracted 2 files" out.txt || fail "not extracted: $(cat out.txt)"
diff -r in out >diff.txt || fail "extracted files differ: $(cat diff.txt)"
7z l -slt ours.zip >7z-list.log || fail "7z cannot list the archive: $(cat 7z-list.log)"
grep -q "^Method = AES-256" 7z-list.log || fail "not AES-256: $(cat 7z-list.log)"
7z x -pexample-secret -ocheck ours.zip >7z-x.log || fail "7z could not extract it: $(cat 7z-x.log)"
diff -r in check >diff.txt || fail "7z extracted other files: $(cat diff.txt)"
