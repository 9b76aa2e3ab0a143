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
        if isinstance(cert, bytes):
            # DER that the certificate loader refuses, written as PEM here.
            import base64
            b64 = base64.b64encode(cert).decode()
            f.write(('-----BEGIN CERTIFICATE-----\n%s\n-----END CERTIFICATE-----\n' % '\n'.join(
                b64[i:i + 64] for i in range(0, len(b64), 64))).encode())
        else:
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

# ---- Path validation cases beyond the basic shapes ----
# A case may say, in its file "expect", how it relates to openssl verify:
# "strict" (a profile rule openssl checks only with -x509_strict), or
# "refuse" / "accept" with the RFC clause where this library is stricter or
# right and openssl is not.


def expect(label, text):
    with open(os.path.join(out, 'chain', label, 'expect'), 'w') as f:
        f.write(text + '\n')


def der_len(n):
    if n < 0x80:
        return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, 'big')
    return bytes([0x80 | len(b)]) + b


def der_tlv(tag, body):
    return bytes([tag]) + der_len(len(body)) + body


def der_split(data):
    # The elements of a DER SEQUENCE body: (whole element bytes) each.
    items, pos = [], 0
    while pos < len(data):
        start = pos
        pos += 1
        n = data[pos]
        pos += 1
        if n & 0x80:
            k = n & 0x7F
            n = int.from_bytes(data[pos:pos + k], 'big')
            pos += k
        pos += n
        items.append(data[start:pos])
    return items


def der_body(element):
    n = element[1]
    return element[2 + (n & 0x7F if n & 0x80 else 0):]


def resign(cert, issuer_key, serial=None, tbs_patch=None):
    # The DER of the certificate with its TBSCertificate changed (a raw serial INTEGER
    # body, or a byte replacement) and signed again: shapes that no
    # certificate builder will write.
    tbs = cert.tbs_certificate_bytes
    if serial is not None:
        fields = der_split(der_body(tbs))
        fields[1] = der_tlv(0x02, serial)
        tbs = der_tlv(0x30, b''.join(fields))
    if tbs_patch:
        assert tbs.count(tbs_patch[0]) == 1
        tbs = tbs.replace(tbs_patch[0], tbs_patch[1])
    from cryptography.hazmat.primitives.asymmetric import padding
    sig = issuer_key.sign(tbs, padding.PKCS1v15(), hashes.SHA256())
    alg = der_split(der_body(cert.public_bytes(serialization.Encoding.DER)))[1]
    return der_tlv(0x30, tbs + alg + der_tlv(0x03, b'\x00' + sig))


def ski_of(k):
    return x509.SubjectKeyIdentifier.from_public_key(k.public_key())


def nc(permitted=None, excluded=None):
    return (x509.NameConstraints(permitted_subtrees=permitted, excluded_subtrees=excluded), True)


def san(*names, critical=False):
    return (x509.SubjectAlternativeName(list(names)), critical)


dns = x509.DNSName
# Constraints on the trust anchor itself.
for label, constraint, names, subject in (
        ('anchor_nc_dns_excluded', nc(excluded=[dns('bar.example')]), [dns('www.bar.example')], None),
        ('anchor_nc_ip_permitted', nc(permitted=[net('192.0.2.0/24')]), [ip('198.51.100.1')], None),
        ('anchor_nc_email_excluded', nc(excluded=[x509.RFC822Name('example.org')]),
         [x509.RFC822Name('x@example.org')], None),
        ('anchor_nc_dn_permitted', nc(permitted=[x509.DirectoryName(x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, 'Chain Test')]))]), None,
         name('Elsewhere', o='Other Org')),
        ('anchor_nc_dns_inside', nc(permitted=[dns('good.example')]), [dns('host.good.example')], None)):
    cr = make(RN, RN, rk, rk, ca=True, ku=CA_KU, exts=[constraint])
    chain_case(label, [cr], [inter], make(subject or name('anchor leaf'), IN, lk, ik, ca=False,
                                          exts=[san(*names)] if names else []))

# Names against constraints of an intermediate.
nc_case('nc_wildcard_in_excluded', None, [dns('bar.example.com')], [dns('*.example.com')])
expect('nc_wildcard_in_excluded', 'refuse RFC 5280 4.2.1.10 with RFC 6125 6.4.3: the wildcard stands for '
       'bar.example.com, which the subtree excludes')
nc_case('nc_wildcard_deeper_excluded', None, [dns('x.bar.example.com')], [dns('*.example.com')])
nc_case('nc_dns_leading_dot', [dns('example.com')], None, [dns('.example.com')])
expect('nc_dns_leading_dot', 'refuse RFC 5280 4.2.1.6: a dNSName is a host name in preferred name syntax; '
       '".example.com" is none and cannot be judged against the subtree')
nc_case('nc_email_two_ats', [x509.RFC822Name('example.com')], None, [x509.RFC822Name._init_without_validation('a@b@example.com')])
expect('nc_email_two_ats', 'refuse an rfc822Name is one mailbox address, with a single "@" (RFC 5280)')
nc_case('nc_critical_form_absent', [upn], None, [dns('host.example')])
chain_case('nc_in_end_entity', [root], [inter],
           make(name('nc leaf'), IN, lk, ik, ca=False, exts=[nc(permitted=[dns('example.com')])]))
expect('nc_in_end_entity', 'refuse RFC 5280 4.2.1.10: nameConstraints MUST be used only in a CA certificate')
many_names = [dns('h%d.many.example' % i) for i in range(2000)]
nc_case('nc_too_much_work', [dns('n%d.example' % i) for i in range(300)] + [dns('many.example')],
        [dns('x%d.example' % i) for i in range(300)], many_names)

# Path building: the first candidate issuer is not always the one.
old_inter = make(IN, RN, ik, rk, ca=True, ku=CA_KU, nb=NOW - 3 * YEAR, na=NOW - YEAR)
chain_case('build_expired_beside_valid', [root], [old_inter, inter], leaf)
excluding = make(IN, RN, ik, rk, ca=True, ku=CA_KU, exts=[nc(excluded=[dns('leaf.example')])])
chain_case('build_constrained_twin', [root], [excluding, inter],
           make(LN, IN, lk, ik, ca=False, exts=[san(dns('leaf.example'))]))
expect('build_constrained_twin', 'accept RFC 4158 2.4.2: the other certificate of that Name and key gives a '
       'valid path')
xa, xb, xc = rsa_key(), fresh_rsa(), fresh_rsa()
XA, XB, XC = name('Cross A'), name('Cross B'), name('Cross C')
cross = [make(XA, XB, xa, xb, ca=True, ku=CA_KU), make(XB, XA, xb, xa, ca=True, ku=CA_KU),
         make(XB, XC, xb, xc, ca=True, ku=CA_KU), make(XC, XB, xc, xb, ca=True, ku=CA_KU),
         make(XC, RN, xc, rk, ca=True, ku=CA_KU)]
chain_case('build_cross_signed_loops', [root], cross, make(name('cross leaf'), XA, lk, xa, ca=False))
expect('build_cross_signed_loops', 'accept RFC 4158 2.4: a search that backs out of the loops finds the path '
       'through C to the root')
nk = fresh_rsa()
rollover = make(RN, RN, nk, rk, ca=True, ku=CA_KU)
chain_case('build_key_rollover', [root], [rollover], make(name('rollover leaf'), RN, lk, nk, ca=False))
chain_case('build_trusted_intermediate', [inter], [], leaf)
expect('build_trusted_intermediate', 'accept RFC 5280 6.1.1 (d): any configured trust anchor ends the path; '
       'openssl takes it so only with -partial_chain')

# The RFC 5280 profile, which openssl checks with -x509_strict.
aki_ext = x509.AuthorityKeyIdentifier.from_issuer_public_key(ik.public_key())
aia_ext = x509.AuthorityInformationAccess([x509.AccessDescription(
    AuthorityInformationAccessOID.CA_ISSUERS, x509.UniformResourceIdentifier('http://ca.example/ca.crt'))])
leaf_ku_cert_sign = x509.KeyUsage(digital_signature=True, content_commitment=False, key_encipherment=False,
                                  data_encipherment=False, key_agreement=False, key_cert_sign=True,
                                  crl_sign=False, encipher_only=False, decipher_only=False)
profile_leaves = {
    'profile_aki_critical': make(LN, IN, lk, ik, ca=False, aki=False, exts=[(aki_ext, True)]),
    'profile_ski_critical': make(LN, IN, lk, ik, ca=False, ski=False, exts=[(ski_of(lk), True)]),
    'profile_no_aki': make(LN, IN, lk, ik, ca=False, aki=False),
    'profile_leaf_key_cert_sign': make(LN, IN, lk, ik, ca=False, exts=[(leaf_ku_cert_sign, True)]),
    'profile_empty_subject_san_not_critical': make(x509.Name([]), IN, lk, ik, ca=False,
                                                   exts=[san(dns('leaf.example'))]),
    'profile_empty_subject_san_critical': make(x509.Name([]), IN, lk, ik, ca=False,
                                               exts=[san(dns('leaf.example'), critical=True)]),
}
for label, lf in profile_leaves.items():
    chain_case(label, [root], [inter], lf)
    expect(label, 'strict')
chain_case('profile_aia_critical', [root], [inter], make(LN, IN, lk, ik, ca=False, exts=[(aia_ext, True)]))
expect('profile_aia_critical', 'refuse RFC 5280 4.2.2.1: authorityInfoAccess MUST be non-critical')
chain_case('profile_ca_no_ski', [root], [make(IN, RN, ik, rk, ca=True, ku=CA_KU, ski=False)], leaf)
expect('profile_ca_no_ski', 'strict')
bc_loose = make(IN, RN, ik, rk, ku=CA_KU, exts=[(x509.BasicConstraints(ca=True, path_length=None), False)])
chain_case('profile_ca_bc_not_critical', [root], [bc_loose], leaf)
expect('profile_ca_bc_not_critical', 'strict')
# Two extensions of one OID: the second unknown one renamed to the first.
twin = make(LN, IN, lk, ik, ca=False, exts=[
    (x509.UnrecognizedExtension(x509.ObjectIdentifier('1.3.6.1.4.1.55555.7'), b'\x05\x00'), False),
    (x509.UnrecognizedExtension(x509.ObjectIdentifier('1.3.6.1.4.1.55555.8'), b'\x05\x00'), False)])
chain_case('profile_duplicate_extension', [root], [inter],
           resign(twin, ik, tbs_patch=(der_oid('1.3.6.1.4.1.55555.8'), der_oid('1.3.6.1.4.1.55555.7'))))
expect('profile_duplicate_extension', 'refuse RFC 5280 4.2: a certificate MUST NOT include more than one '
       'instance of an extension')
for label, body in (('serial_empty', b''), ('serial_zero', b'\x00'), ('serial_negative', b'\xff\x01'),
                    ('serial_21_octets', b'\x01' * 21), ('serial_20_octets', b'\x00\x81' + b'\x01' * 19)):
    chain_case('profile_' + label, [root], [inter], resign(make(LN, IN, lk, ik, ca=False), ik, serial=body))
    if label != 'serial_20_octets':
        expect('profile_' + label, 'refuse RFC 5280 4.1.2.2: the serial number is a positive integer of at '
               'most 20 octets')
# pathLenConstraint in an end entity is meaningless and so ignored
# (RFC 5280 4.2.1.9 says it applies to CAs only).
chain_case('leaf_path_len_ignored', [root], [inter],
           make(LN, IN, lk, ik, exts=[(x509.UnrecognizedExtension(x509.ObjectIdentifier('2.5.29.19'),
                                                                  der_seq([b'\x02\x01\x00'])), True)]))
expect('leaf_path_len_ignored', 'accept RFC 5280 4.2.1.9: pathLenConstraint is meaningful only when cA is set')

# Four levels of eight certificates of one Name and key each, under an
# issuer that is nowhere: 8^4 paths to try, and none leads to a root.
prev_name, prev_key, certs = name('Missing CA'), fresh_rsa(), []
for level in range(4):
    n, kk = name('Twin Level %d' % level), rsa_key()
    certs += [make(n, prev_name, kk, prev_key, ca=True, ku=CA_KU) for _ in range(8)]
    prev_name, prev_key = n, kk
chain_case('build_work_bound', [root], certs, make(LN, prev_name, lk, prev_key, ca=False))

# ---- Server chains for the TLS client's own checks ----
# Same layout as the chain cases, under tls/; "expect" as there.


def tls_case(label, roots, untrusted, leaf, note=None):
    d = os.path.join(out, 'tls', label)
    os.makedirs(d, exist_ok=True)
    for f in ('roots.pem', 'untrusted.pem'):
        open(os.path.join(d, f), 'ab').close()
    for c in roots:
        save('tls/%s/roots.pem' % label, c)
    for c in untrusted:
        save('tls/%s/untrusted.pem' % label, c)
    save('tls/%s/leaf.pem' % label, leaf)
    if note:
        with open(os.path.join(d, 'expect'), 'w') as f:
            f.write(note + '\n')


server = [(x509.SubjectAlternativeName([dns('leaf.example')]), False),
          (x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), False)]
tls_case('ok', [root], [inter], make(LN, IN, lk, ik, ca=False, ku=SIG_KU, exts=server))
tls_case('leaf_rsa_1024', [root], [inter],
         make(LN, IN, rsa.generate_private_key(65537, 1024), ik, ca=False, ku=SIG_KU, exts=server))
tls_case('leaf_p192', [root], [inter],
         make(LN, IN, ec.generate_private_key(ec.SECP192R1()), ik, ca=False, ku=SIG_KU, exts=server))
tls_case('leaf_dsa', [root], [inter], make(LN, IN, dsa.generate_private_key(2048), ik, ca=False, ku=SIG_KU,
                                           exts=server),
         'refuse NIST SP 800-131A and RFC 8446: DSA is not a server key any more')
tls_case('leaf_is_ca', [root], [inter], make(LN, IN, lk, ik, ca=True, ku=CA_KU, exts=server),
         'refuse RFC 5280 4.2.1.9: a CA certificate does not name a server')
self_signed = make(LN, LN, lk, lk, ca=True, ku=CA_KU, exts=server)
tls_case('trusted_self_signed_ca', [self_signed], [], self_signed)
# The anchor is held to the profile of the CAs it stands for, but for the
# rules that roots still in the root programs' stores predate.
tls_case('root_bc_not_critical', [make(RN, RN, rk, rk, ku=CA_KU, exts=[(x509.BasicConstraints(ca=True, path_length=None),
                                                                         False)])],
         [inter], make(LN, IN, lk, ik, ca=False, ku=SIG_KU, exts=server),
         'accept: the 2004 Go Daddy and Starfield Class 2 roots mark basicConstraints non-critical')
tls_case('root_critical_ski', [make(RN, RN, rk, rk, ca=True, ku=CA_KU, ski=False,
                                    exts=[(x509.SubjectKeyIdentifier.from_public_key(rk.public_key()), True)])],
         [inter], make(LN, IN, lk, ik, ca=False, ku=SIG_KU, exts=server))
# Web PKI rules of a server's leaf, which openssl verify leaves alone (but
# for a leaf without extKeyUsage, which RFC 5280 lets serve any purpose).
tls_case('leaf_without_eku', [root], [inter],
         make(LN, IN, lk, ik, ca=False, ku=SIG_KU, exts=server[:1]),
         'accept: RFC 5280 4.2.1.12, no extKeyUsage is any purpose (private CAs leave it out)')
tls_case('wildcard_over_public_suffix', [root], [inter],
         make(LN, IN, lk, ik, ca=False, ku=SIG_KU,
              exts=[(x509.SubjectAlternativeName([dns('*.co.uk')]), False), server[1]]),
         'refuse CA/Browser Forum baseline 3.2.2.6: no wildcard over a registry-controlled suffix')
tls_case('cn_spells_address_another_way', [root], [inter],
         make(name('0x7F000001'), IN, lk, ik, ca=False, ku=SIG_KU,
              exts=[(x509.SubjectAlternativeName([ip('127.0.0.1')]), False), server[1]]),
         'refuse CA/Browser Forum baseline 7.1.4.3: a CN is an exact copy of the SAN entry it names')
tls_case('cn_label_not_in_san', [root], [inter],
         make(name('Front End Cluster'), IN, lk, ik, ca=False, ku=SIG_KU, exts=server))

# The anchor's own policyConstraints: an explicit policy from the first
# certificate below it, which this path does not carry.
pc = x509.PolicyConstraints(require_explicit_policy=0, inhibit_policy_mapping=None)
chain_case('anchor_requires_explicit_policy', [make(RN, RN, rk, rk, ca=True, ku=CA_KU, exts=[(pc, True)])],
           [inter], leaf)
expect('anchor_requires_explicit_policy', 'refuse RFC 5280 6.2: the anchor\'s own constraints are inputs to '
       'the path; its requireExplicitPolicy 0 asks for a policy that no certificate below it carries')
