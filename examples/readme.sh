# The README shows this program as it stands here, and it prints 42.
python3 - "$dir/../README.md" "$dir/$source" <<'PY' || fail "the README's copy differs from examples/$source"
import sys
readme = open(sys.argv[1], encoding="utf-8").read()
program = "".join("    " + l if l.strip() else l for l in open(sys.argv[2], encoding="utf-8"))
sys.exit(0 if program in readme else 1)
PY
[ "$(./example)" = 42 ] || fail "it does not print 42"
