# Writes the certificates the x509 tests read into the directory given as
# the only argument: field cases, one certificate per signature algorithm,
# and the chain cases (roots.pem, untrusted.pem and leaf.pem per case).
import datetime
import ipaddress
import os
import sys
import warnings

warnings.simplefilter('ignore')

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import dsa, ec, ed25519, rsa
from cryptography.x509.oid import NameOID, ExtendedKeyUsageOID, AuthorityInformationAccessOID

out = sys.argv[1]
D = datetime.datetime
NOW = D.utcnow().replace(microsecond=0)
YEAR = datetime.timedelta(days=365)

_rsa = []


def rsa_key():
    # A few 2048-bit keys shared by the cases keep generation quick.
    if len(_rsa) < 6:
        _rsa.append(rsa.generate_private_key(65537, 2048))
        return _rsa[-1]
    rsa_key.i = (getattr(rsa_key, 'i', 0) + 1) % len(_rsa)
    return _rsa[rsa_key.i]


def fresh_rsa():
    return rsa.generate_private_key(65537, 2048)


def name(cn, **extra):
    attrs = [x509.NameAttribute(NameOID.COMMON_NAME, cn)]
    if 'o' in extra:
        attrs.insert(0, x509.NameAttribute(NameOID.ORGANIZATION_NAME, extra['o']))
    return x509.Name(attrs)


def save(path, cert):
    full = os.path.join(out, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, 'ab') as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))


def save_key(path, key):
    with open(os.path.join(out, path), 'wb') as f:
        f.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))


def make(subject, issuer, key, issuer_key, ca=None, pathlen=None, ku=None, nb=None, na=None,
         serial=None, exts=(), hash_alg=None, ski=True, aki=True):
    b = x509.CertificateBuilder().subject_name(subject).issuer_name(issuer)
    b = b.public_key(key.public_key()).serial_number(serial or x509.random_serial_number())
    b = b.not_valid_before(nb or NOW - YEAR).not_valid_after(na or NOW + YEAR)
    if ca is not None:
        b = b.add_extension(x509.BasicConstraints(ca=ca, path_length=pathlen), critical=True)
    if ku is not None:
        b = b.add_extension(ku, critical=True)
    if ski:
        b = b.add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False)
    if aki:
        b = b.add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(issuer_key.public_key()),
                            critical=False)
    for e, crit in exts:
        b = b.add_extension(e, critical=crit)
    if isinstance(issuer_key, ed25519.Ed25519PrivateKey):
        hash_alg = None
    elif hash_alg is None:
        hash_alg = hashes.SHA256()
    return b.sign(issuer_key, hash_alg)


CA_KU = x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=False,
                      data_encipherment=False, key_agreement=False, key_cert_sign=True, crl_sign=True,
                      encipher_only=False, decipher_only=False)
SIG_KU = x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=False,
                       data_encipherment=False, key_agreement=False, key_cert_sign=False, crl_sign=False,
                       encipher_only=False, decipher_only=False)

# ---- Field cases ----
k = rsa_key()
subj = x509.Name([
    x509.NameAttribute(NameOID.COUNTRY_NAME, 'US'),
    x509.NameAttribute(NameOID.STATE_OR_PROVINCE_NAME, 'CA'),
    x509.NameAttribute(NameOID.ORGANIZATION_NAME, 'Acme, Inc'),
    x509.NameAttribute(NameOID.ORGANIZATIONAL_UNIT_NAME, 'Unit One'),
    x509.NameAttribute(NameOID.ORGANIZATIONAL_UNIT_NAME, 'Unit Two'),
    x509.NameAttribute(NameOID.COMMON_NAME, 'John'),
    x509.NameAttribute(NameOID.EMAIL_ADDRESS, 'john@example.com'),
])
san = x509.SubjectAlternativeName([
    x509.RFC822Name('a@example.com'), x509.DNSName('www.example.com'), x509.RFC822Name('b@example.org'),
    x509.UniformResourceIdentifier('https://example.com/x'), x509.IPAddress(ipaddress.ip_address('192.0.2.7')),
    x509.DirectoryName(name('Dir', o='Org')),
    x509.OtherName(x509.ObjectIdentifier('1.3.6.1.4.1.311.20.2.3'), b'\x0c\x0fupn@example.com'),
])
aia = x509.AuthorityInformationAccess([
    x509.AccessDescription(AuthorityInformationAccessOID.OCSP, x509.UniformResourceIdentifier('http://ocsp.example.com')),
    x509.AccessDescription(AuthorityInformationAccessOID.CA_ISSUERS, x509.UniformResourceIdentifier('http://ca.example.com/ca.crt')),
])
eku = x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH, ExtendedKeyUsageOID.CLIENT_AUTH])
cdp = x509.CRLDistributionPoints([x509.DistributionPoint(
    [x509.UniformResourceIdentifier('http://crl.example.com/ca.crl')], None, None, None)])
save('fields/basic.pem', make(subj, subj, k, k, ca=False, serial=0x80ABCDEF0102, nb=D(2020, 1, 1),
                              na=D(2050, 1, 1), exts=[(san, False), (aia, False), (cdp, False), (eku, False)]))

# CRL distribution points: an LDAP URL before an HTTP one, and LDAP alone.
for fname, uris in (('cdp_ldap_http', ['ldap://dir.example.com/cn=CA?certificateRevocationList',
                                       'http://crl.example.com/second.crl']),
                    ('cdp_ldap', ['ldap://dir.example.com/cn=CA?certificateRevocationList'])):
    points = x509.CRLDistributionPoints([x509.DistributionPoint(
        [x509.UniformResourceIdentifier(u) for u in uris], None, None, None)])
    save('fields/%s.pem' % fname, make(name('Cdp'), name('Cdp'), k, k, serial=2, exts=[(points, False)]))

bmp = x509.Name([
    x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.ORGANIZATION_NAME, 'Multi Org'),
                                    x509.NameAttribute(NameOID.ORGANIZATIONAL_UNIT_NAME, 'Multi Unit')]),
    x509.RelativeDistinguishedName([x509.NameAttribute(NameOID.COMMON_NAME, 'J\u00f6hn \u2603',
                                                       _type=x509.name._ASN1Type.BMPString)]),
])
save('fields/bmp.pem', make(bmp, bmp, k, k, serial=1, nb=D(1950, 6, 1), na=D(2049, 12, 31, 23, 59, 59), ski=False,
                            aki=False))
save('fields/notyet.pem', make(name('Later'), name('Later'), k, k, serial=0x7F, nb=NOW + 10 * YEAR,
                               na=NOW + 20 * YEAR))

# ---- One certificate per signature algorithm, each self-signed ----
sig_cases = {
    'rsa_sha1': (rsa_key(), hashes.SHA1()),
    'rsa_sha256': (rsa_key(), hashes.SHA256()),
    'rsa_sha384': (rsa_key(), hashes.SHA384()),
    'rsa_sha512': (rsa_key(), hashes.SHA512()),
    'ec_p256': (ec.generate_private_key(ec.SECP256R1()), hashes.SHA256()),
    'ec_p384': (ec.generate_private_key(ec.SECP384R1()), hashes.SHA384()),
    'ec_p521': (ec.generate_private_key(ec.SECP521R1()), hashes.SHA512()),
    'ec_p256_sha1': (ec.generate_private_key(ec.SECP256R1()), hashes.SHA1()),
    'dsa_sha256': (dsa.generate_private_key(2048), hashes.SHA256()),
    'ed25519': (ed25519.Ed25519PrivateKey.generate(), None),
}
for label, (key, h) in sig_cases.items():
    save('sig/%s.pem' % label, make(name(label), name(label), key, key, ca=True, hash_alg=h))
save_key('sig/pss_key.pem', rsa_key())

# ---- Chain cases ----


def chain_case(label, roots, untrusted, leaf):
    os.makedirs(os.path.join(out, 'chain', label), exist_ok=True)
    for f in ('roots.pem', 'untrusted.pem'):
        open(os.path.join(out, 'chain', label, f), 'ab').close()
    for c in roots:
        save('chain/%s/roots.pem' % label, c)
    for c in untrusted:
        save('chain/%s/untrusted.pem' % label, c)
    save('chain/%s/leaf.pem' % label, leaf)


rk, ik, lk = rsa_key(), rsa_key(), rsa_key()
RN, IN, LN = name('Root CA', o='Chain Test'), name('Intermediate CA', o='Chain Test'), name('leaf.example')
root = make(RN, RN, rk, rk, ca=True, ku=CA_KU)
inter = make(IN, RN, ik, rk, ca=True, ku=CA_KU)
leaf = make(LN, IN, lk, ik, ca=False, ku=SIG_KU)
chain_case('ok', [root], [inter], leaf)
chain_case('empty_roots', [], [inter], leaf)
other = fresh_rsa()
chain_case('same_dn_other_key', [make(RN, RN, other, other, ca=True, ku=CA_KU)], [inter], leaf)
chain_case('root_in_untrusted_only', [], [inter, root], leaf)

# Two CAs naming each other as issuer.
ak, bk = rsa_key(), rsa_key()
AN, BN = name('Loop A'), name('Loop B')
a = make(AN, BN, ak, bk, ca=True, ku=CA_KU)
b = make(BN, AN, bk, ak, ca=True, ku=CA_KU)
chain_case('loop', [root], [a, b], make(name('loop leaf'), AN, lk, ak, ca=False))

# Paths of 32 and 33 certificates, root included.
for total in (32, 33):
    prev_name, prev_key, certs = RN, rk, []
    for i in range(total - 2):
        n, kk = name('Level %d' % i), rsa_key()
        certs.append(make(n, prev_name, kk, prev_key, ca=True, ku=CA_KU))
        prev_name, prev_key = n, kk
    chain_case('length_%d' % total, [root], certs, make(LN, prev_name, lk, prev_key, ca=False))

bad = bytearray(inter.public_bytes(serialization.Encoding.DER))
bad[-5] ^= 0x01
chain_case('bad_intermediate_sig', [root], [x509.load_der_x509_certificate(bytes(bad))], leaf)

# The same intermediate Name under two keys; the leaf names the second by
# its authority key identifier.
ik2 = fresh_rsa()
inter2 = make(IN, RN, ik2, rk, ca=True, ku=CA_KU)
chain_case('aki_selects', [root], [inter, inter2], make(LN, IN, lk, ik2, ca=False))

chain_case('ca_false_intermediate', [root], [make(IN, RN, ik, rk, ca=False, ku=CA_KU)], leaf)
chain_case('no_basic_constraints', [root], [make(IN, RN, ik, rk, ku=CA_KU)], leaf)
chain_case('no_key_cert_sign', [root], [make(IN, RN, ik, rk, ca=True, ku=SIG_KU)], leaf)
unknown = x509.UnrecognizedExtension(x509.ObjectIdentifier('1.3.6.1.4.1.55555.1'), b'\x05\x00')
chain_case('unknown_critical', [root], [inter], make(LN, IN, lk, ik, ca=False, exts=[(unknown, True)]))
chain_case('unknown_noncritical', [root], [inter], make(LN, IN, lk, ik, ca=False, exts=[(unknown, False)]))
chain_case('expired_intermediate', [root], [make(IN, RN, ik, rk, ca=True, ku=CA_KU, nb=NOW - 3 * YEAR,
                                                 na=NOW - YEAR)], leaf)
chain_case('expired_leaf', [root], [inter], make(LN, IN, lk, ik, ca=False, nb=NOW - 3 * YEAR, na=NOW - YEAR))
p0 = make(IN, RN, ik, rk, ca=True, pathlen=0, ku=CA_KU)
SN, sk = name('Sub CA'), rsa_key()
chain_case('path_len_exceeded', [root], [p0, make(SN, IN, sk, ik, ca=True, ku=CA_KU)],
           make(LN, SN, lk, sk, ca=False))
chain_case('path_len_zero_ok', [root], [p0], leaf)
ek = ec.generate_private_key(ec.SECP384R1())
EN = name('EC Intermediate')
chain_case('mixed_algorithms', [root], [make(EN, RN, ek, rk, ca=True, ku=CA_KU)],
           make(LN, EN, ed25519.Ed25519PrivateKey.generate(), ek, ca=False, hash_alg=hashes.SHA384()))

# One serial under two issuers that share a common name.
for label, org in (('a', 'Org A'), ('b', 'Org B')):
    save('pool/%s.pem' % label, make(name('member ' + label), name('Same CA', o=org), lk, rk, serial=1234))

# The leaf key of the "ok" chain, for loading certificates with their key.
save_key('chain/ok/leaf_key.pem', lk)

# ---- Name constraints on the name forms PKITS leaves out ----
# The leaf's CN is not host-like, so that no checker reads it as a DNS name.
NCN = name('Constrained CA', o='Chain Test')


def nc_case(label, permitted, excluded, leaf_names, subject=None, critical=True):
    nc = x509.NameConstraints(permitted_subtrees=permitted, excluded_subtrees=excluded)
    ca = make(NCN, RN, ik, rk, ca=True, ku=CA_KU, exts=[(nc, critical)])
    exts = [(x509.SubjectAlternativeName(leaf_names), False)] if leaf_names else []
    chain_case(label, [root], [ca], make(subject or name('nc leaf'), NCN, lk, ik, ca=False, exts=exts))


ip = lambda s: x509.IPAddress(ipaddress.ip_address(s))
net = lambda s: x509.IPAddress(ipaddress.ip_network(s))
nc_case('nc_ipv4_permitted', [net('192.0.2.0/24')], None, [ip('192.0.2.7')])
nc_case('nc_ipv4_outside', [net('192.0.2.0/24')], None, [ip('198.51.100.7')])
nc_case('nc_ipv6_excluded', None, [net('2001:db8::/32')], [ip('2001:db8::1')])
nc_case('nc_ipv6_other_family', [net('192.0.2.0/24')], None, [ip('2001:db8::1')])
nc_case('nc_dns_subdomain', [x509.DNSName('good.example')], None, [x509.DNSName('host.good.example')])
nc_case('nc_dns_label_boundary', [x509.DNSName('good.example')], None, [x509.DNSName('notgood.example')])
nc_case('nc_dns_excluded', None, [x509.DNSName('bad.example')], [x509.DNSName('www.bad.example')])
nc_case('nc_uri_excluded', None, [x509.UniformResourceIdentifier('.bad.example')],
        [x509.UniformResourceIdentifier('https://x.bad.example:8443/p')])
nc_case('nc_uri_permitted', [x509.UniformResourceIdentifier('good.example')], None,
        [x509.UniformResourceIdentifier('https://good.example:8443/p')])
nc_case('nc_uri_without_host', [x509.UniformResourceIdentifier('good.example')], None,
        [x509.UniformResourceIdentifier('urn:good.example')])
nc_case('nc_email_in_subject', [x509.RFC822Name('example.com')], None, None,
        subject=x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, 'nc leaf'),
                           x509.NameAttribute(NameOID.EMAIL_ADDRESS, 'someone@other.org')]))
nc_case('nc_email_mailbox', [x509.RFC822Name('a@example.com')], None, [x509.RFC822Name('a@EXAMPLE.com')])
nc_case('nc_directory_excluded', None, [x509.DirectoryName(name('Other', o='Chain Test'))], None,
        subject=name('Other', o='Chain Test'))
upn = x509.OtherName(x509.ObjectIdentifier('1.3.6.1.4.1.311.20.2.3'), b'\x0c\x0fupn@example.com')
nc_case('nc_unsupported_form_critical', [upn], None, [upn])

# ---- A policy tree that grows by the number of policies at every level ----


def der_oid(dotted):
    parts = [int(p) for p in dotted.split('.')]
    body = bytearray([40 * parts[0] + parts[1]])
    for p in parts[2:]:
        chunk = [p & 0x7F]
        while p > 0x7F:
            p >>= 7
            chunk.insert(0, 0x80 | (p & 0x7F))
        body += bytes(chunk)
    return bytes([6, len(body)]) + bytes(body)


def der_seq(items):
    body = b''.join(items)
    n = len(body)
    head = bytes([n]) if n < 0x80 else (bytes([0x81, n]) if n < 0x100 else bytes([0x82, n >> 8, n & 0xFF]))
    return b'\x30' + head + body


many = ['1.3.6.1.4.1.55555.2.%d' % j for j in range(12)]
policies = x509.CertificatePolicies([x509.PolicyInformation(x509.ObjectIdentifier(p), None) for p in many])
mappings = x509.UnrecognizedExtension(x509.ObjectIdentifier('2.5.29.33'),
                                      der_seq([der_seq([der_oid(a), der_oid(b)]) for a in many for b in many]))
prev_name, prev_key, certs = RN, rk, []
for level in range(4):
    n = name('Policy Level %d' % level)
    certs.append(make(n, prev_name, ik, prev_key, ca=True, ku=CA_KU, exts=[(policies, False), (mappings, False)]))
    prev_name, prev_key = n, ik
chain_case('policy_tree_growth', [root], certs, make(LN, prev_name, lk, ik, ca=False, exts=[(policies, False)]))
