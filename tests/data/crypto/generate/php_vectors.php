<?php
// Writes the MD2, MD4, RIPEMD-128/256/320 and HAVAL digest files and the
// HMAC file for the hashes without a published HMAC suite, from php's own
// hash(): run with php8.2-cli in this directory.
$rfcSuite = ['', 'a', 'abc', 'message digest', 'abcdefghijklmnopqrstuvwxyz',
    'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789',
    str_repeat('1234567890', 8)];
function pattern($n) { $s = ''; for ($i = 0; $i < $n; $i++) $s .= chr(($i * 7 + 3) & 255); return $s; }
$messages = $rfcSuite;
foreach ([1, 55, 56, 63, 64, 65, 111, 112, 117, 118, 119, 127, 128, 129, 256, 1000] as $n) $messages[] = pattern($n);
function record($msg, $extra, $md) {
    $hex = strlen($msg) ? bin2hex($msg) : '00';
    return 'Len = ' . (8 * strlen($msg)) . "\n" . $extra . "Msg = $hex\nMD = $md\n\n";
}
foreach (['md2', 'md4', 'ripemd128', 'ripemd256', 'ripemd320'] as $alg) {
    $out = "# $alg digests from php hash()\n\n";
    foreach ($messages as $m) $out .= record($m, '', hash($alg, $m));
    file_put_contents("../$alg.txt", $out);
}
$out = "# HAVAL digests from php hash(), every pass count and output length\n\n";
for ($p = 3; $p <= 5; $p++) for ($b = 128; $b <= 256; $b += 32)
    foreach ($messages as $m) $out .= record($m, "Passes = $p\nBits = $b\n", hash("haval$b,$p", $m));
file_put_contents('../haval.txt', $out);

$out = "# HMAC from php hash_hmac(), each hash with its own block size\n\n";
$keys = ['', 'key', str_repeat("\x0b", 20), pattern(16), pattern(72), pattern(136), pattern(145), pattern(200)];
$algs = ['md2' => 'md2', 'md4' => 'md4', 'ripemd128' => 'ripemd128', 'ripemd256' => 'ripemd256',
    'ripemd320' => 'ripemd320', 'sha3-224' => 'sha3-224', 'sha3-256' => 'sha3-256', 'sha3-384' => 'sha3-384',
    'sha3-512' => 'sha3-512'];
foreach ($algs as $name => $alg) foreach ($keys as $k) foreach (['', 'Hi There', pattern(300)] as $m)
    $out .= 'Alg = ' . $name . "\nKey = " . (strlen($k) ? bin2hex($k) : '00') . "\nKeyLen = " . strlen($k) . "\n"
        . record($m, '', hash_hmac($alg, $m, $k));
file_put_contents('../hmac-php.txt', $out);
