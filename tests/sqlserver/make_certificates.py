#!/usr/bin/python3
"""Certificates for the test SQL Server's TLS, written into a folder:

    make_certificates.py FOLDER

ca.pem                      a test certificate authority
server.pem, server.key      for 127.0.0.1 and localhost, signed by ca.pem
stranger.pem, stranger.key  for 127.0.0.1 and localhost, signed by an authority nobody knows
elsewhere.pem, elsewhere.key  for db.elsewhere.example only, signed by ca.pem
"""

import datetime
import ipaddress
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID


def name(common):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, common)])


def key():
    return ec.generate_private_key(ec.SECP256R1())


def certificate(subject, public_key, issuer, issuer_key, is_ca, names=()):
    now = datetime.datetime.now(datetime.timezone.utc)
    builder = (x509.CertificateBuilder().subject_name(name(subject)).issuer_name(name(issuer))
               .public_key(public_key).serial_number(x509.random_serial_number())
               .not_valid_before(now - datetime.timedelta(days=1)).not_valid_after(now + datetime.timedelta(days=30))
               .add_extension(x509.BasicConstraints(ca=is_ca, path_length=None), critical=True))
    if is_ca:
        builder = builder.add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False),
                                        critical=True)
    else:
        alt = [x509.IPAddress(ipaddress.ip_address(n)) if n[0].isdigit() else x509.DNSName(n) for n in names]
        builder = builder.add_extension(x509.SubjectAlternativeName(alt), critical=False)
        builder = builder.add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]),
                                        critical=False)
    return builder.sign(issuer_key, hashes.SHA256())


def write(folder, stem, cert, private_key=None):
    with open(os.path.join(folder, stem + ".pem"), "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
    if private_key is not None:
        path = os.path.join(folder, stem + ".key")
        with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "wb") as f:
            f.write(private_key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                              serialization.NoEncryption()))


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    ca_key, stranger_key = key(), key()
    ca = certificate("Pellmark Test CA", ca_key.public_key(), "Pellmark Test CA", ca_key, True)
    write(folder, "ca", ca)
    local = ("127.0.0.1", "localhost")
    server_key = key()
    write(folder, "server", certificate("127.0.0.1", server_key.public_key(), "Pellmark Test CA", ca_key, False,
                                        local), server_key)
    other_key = key()
    write(folder, "stranger", certificate("127.0.0.1", other_key.public_key(), "Unknown Test CA", stranger_key,
                                          False, local), other_key)
    elsewhere_key = key()
    write(folder, "elsewhere", certificate("db.elsewhere.example", elsewhere_key.public_key(), "Pellmark Test CA",
                                           ca_key, False, ("db.elsewhere.example",)), elsewhere_key)


if __name__ == "__main__":
    main()
