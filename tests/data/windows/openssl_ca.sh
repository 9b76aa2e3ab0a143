# Sourced by the Windows PKI scripts: an openssl ca set-up in the current
# directory, for certificates whose dates lie in the past. Argument: the
# serial the first certificate takes.
cat >ca.cnf <<CNF
[ca]
default_ca = d
[d]
dir = .
database = index.txt
new_certs_dir = .
serial = serial.txt
default_md = sha256
policy = any
unique_subject = no
[any]
commonName = supplied
organizationName = optional
emailAddress = optional
CNF
: >index.txt
echo "$1" >serial.txt
