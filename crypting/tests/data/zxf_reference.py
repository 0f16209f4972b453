#!/usr/bin/env python3
"""A second, separate maker and reader of ".zxf" encrypted files.

It shares no code with the engine: the file layout is written out here from
the format's description, the key is derived by the provider's rule for a
key made from an MD5 hash, RC2 (RFC 2268) and RC4 run in plain Python, and
DES and triple DES run through the openssl command line. The tests make
files with it and decrypt them with the engine, and decrypt the engine's.

  zxf_reference.py encrypt VERSION PROVIDER ALG_ID PASSWORD EXTENSION EFFECTIVE IN OUT
  zxf_reference.py decrypt PASSWORD IN OUT
  zxf_reference.py selftest

VERSION is 1, 2 or 3; PROVIDER "base" or "enhanced"; ALG_ID decimal or 0x
hex; EFFECTIVE the RC2 effective key length in bits (0: the provider's
default; written into version 3 files as given).
"""

import hashlib
import struct
import subprocess
import sys

BASE = "Microsoft Base Cryptographic Provider v1.0"
ENHANCED = "Microsoft Enhanced Cryptographic Provider v1.0"

CALG_DES = 0x6601
CALG_RC2 = 0x6602
CALG_3DES = 0x6603
CALG_3DES_112 = 0x6609
CALG_RC4 = 0x6801

BLOCK = 32768

# The provider's default key length in bits for a key made without a length.
DEFAULT_BITS = {
    BASE: {CALG_RC2: 40, CALG_RC4: 40, CALG_DES: 56},
    ENHANCED: {CALG_RC2: 128, CALG_RC4: 128, CALG_DES: 56, CALG_3DES_112: 112, CALG_3DES: 168},
}


def key_bytes(alg, bits):
    if alg == CALG_DES:
        return 8
    if alg == CALG_3DES_112:
        return 16
    if alg == CALG_3DES:
        return 24
    return bits // 8


def derive_key(provider, alg, hash_value):
    """Key material from the hash value: the first n bytes of the hash when
    it is long enough; otherwise the hash of the value padded with 0x36 to 64
    bytes, then with 0x5C, the two joined and cut to n. The Base provider's
    40-bit RC2 and RC4 keys carry 11 zero bytes of salt."""
    bits = DEFAULT_BITS[provider][alg]
    n = key_bytes(alg, bits)
    if n <= len(hash_value):
        key = hash_value[:n]
    else:
        inner = bytes(b ^ 0x36 for b in hash_value) + b"\x36" * (64 - len(hash_value))
        outer = bytes(b ^ 0x5C for b in hash_value) + b"\x5c" * (64 - len(hash_value))
        key = (hashlib.md5(inner).digest() + hashlib.md5(outer).digest())[:n]
    if provider == BASE and bits == 40 and alg in (CALG_RC2, CALG_RC4):
        key += bytes(11)
    return key, bits


def password_hash(password, version):
    data = password.encode("utf-16-le")
    if version == 1:
        data = data[: len(password)]
    return hashlib.md5(data).digest()


# RC2, RFC 2268.
PITABLE = bytes.fromhex(
    "d978f9c419ddb5ed28e9fd794aa0d89dc67e37832b76538e624c6488448bfba2"
    "179a59f587b34f1361456d8d09817d32bd8f40eb86b77b0bf09521225c6b4e82"
    "54d66593ce60b21c7356c014a78cf1dc1275ca1f3bbee4d1423dd430a33cb626"
    "6fbf0eda4669075727f21d9bbc944303f811c7f690ef3ee706c3d52fc8661ed7"
    "08e8eade8052eef784aa72ac354d6a2a961ad2715a1549744b9fd05e0418a4ec"
    "c2e0416e0f51cbcc2491af50a1f47039997c3a8523b8b47afc02365b25559731"
    "2d5dfa98e38a92ae05df2910676cbac9d300e6cfe19ea82c6316013f58e289a9"
    "0d38341bab33ffb0bb480c5fb9b1cd2ec5f3db47e5a59c770aa62068fe7fc1ad"
)
assert sorted(PITABLE) == list(range(256))


def rc2_schedule(key, effective_bits):
    t = len(key)
    L = list(key) + [0] * (128 - t)
    for i in range(t, 128):
        L[i] = PITABLE[(L[i - 1] + L[i - t]) & 0xFF]
    t8 = (effective_bits + 7) // 8
    tm = 0xFF % (1 << (8 + effective_bits - 8 * t8))
    L[128 - t8] = PITABLE[L[128 - t8] & tm]
    for i in range(127 - t8, -1, -1):
        L[i] = PITABLE[L[i + 1] ^ L[i + t8]]
    return [L[2 * i] | L[2 * i + 1] << 8 for i in range(64)]


SHIFTS = (1, 2, 3, 5)


def rc2_encrypt_block(K, block):
    R = list(struct.unpack("<4H", block))
    j = 0

    def mix():
        nonlocal j
        for i in range(4):
            v = (R[i] + K[j] + (R[i - 1] & R[i - 2]) + (~R[i - 1] & R[i - 3])) & 0xFFFF
            j += 1
            R[i] = ((v << SHIFTS[i]) | (v >> (16 - SHIFTS[i]))) & 0xFFFF

    def mash():
        for i in range(4):
            R[i] = (R[i] + K[R[i - 1] & 63]) & 0xFFFF

    for rounds in (5, 0, 6, 0, 5):
        if rounds:
            for _ in range(rounds):
                mix()
        else:
            mash()
    return struct.pack("<4H", *R)


def rc2_decrypt_block(K, block):
    R = list(struct.unpack("<4H", block))
    j = 63

    def rmix():
        nonlocal j
        for i in (3, 2, 1, 0):
            v = R[i]
            v = ((v >> SHIFTS[i]) | (v << (16 - SHIFTS[i]))) & 0xFFFF
            R[i] = (v - K[j] - (R[i - 1] & R[i - 2]) - (~R[i - 1] & R[i - 3])) & 0xFFFF
            j -= 1

    def rmash():
        for i in (3, 2, 1, 0):
            R[i] = (R[i] - K[R[i - 1] & 63]) & 0xFFFF

    for rounds in (5, 0, 6, 0, 5):
        if rounds:
            for _ in range(rounds):
                rmix()
        else:
            rmash()
    return struct.pack("<4H", *R)


def rc2_cbc(key, effective_bits, data, encrypting):
    K = rc2_schedule(key, effective_bits)
    previous = bytes(8)
    out = bytearray()
    for at in range(0, len(data), 8):
        block = data[at:at + 8]
        if encrypting:
            previous = rc2_encrypt_block(K, bytes(a ^ b for a, b in zip(block, previous)))
            out += previous
        else:
            plain = rc2_decrypt_block(K, block)
            out += bytes(a ^ b for a, b in zip(plain, previous))
            previous = block
    return bytes(out)


def rc4(key, data):
    S = list(range(256))
    j = 0
    for i in range(256):
        j = (j + S[i] + key[i % len(key)]) & 0xFF
        S[i], S[j] = S[j], S[i]
    i = j = 0
    out = bytearray()
    for b in data:
        i = (i + 1) & 0xFF
        j = (j + S[i]) & 0xFF
        S[i], S[j] = S[j], S[i]
        out.append(b ^ S[(S[i] + S[j]) & 0xFF])
    return bytes(out)


def openssl_cbc(alg, key, data, encrypting):
    name = {CALG_DES: "des-cbc", CALG_3DES_112: "des-ede-cbc", CALG_3DES: "des-ede3-cbc"}[alg]
    command = ["openssl", "enc", "-" + name, "-nopad", "-K", key.hex(), "-iv", "00" * 8]
    if alg == CALG_DES:
        command += ["-provider", "legacy", "-provider", "default"]
    if not encrypting:
        command.append("-d")
    return subprocess.run(command, input=data, stdout=subprocess.PIPE, check=True).stdout


def run_cipher(alg, key, effective_bits, data, encrypting):
    if alg == CALG_RC4:
        return rc4(key, data)
    if encrypting:
        pad = 8 - len(data) % 8
        data = data + bytes([pad]) * pad
    if alg == CALG_RC2:
        out = rc2_cbc(key, effective_bits, data, encrypting)
    else:
        out = openssl_cbc(alg, key, data, encrypting)
    if not encrypting:
        pad = out[-1] if out else 0
        if not 1 <= pad <= 8 or out[-pad:] != bytes([pad]) * pad:
            raise ValueError("bad padding")
        out = out[:-pad]
    return out


def encrypt(version, provider, alg, password, extension, effective, plain):
    if version == 1:
        provider, alg = BASE, CALG_RC2
    key, bits = derive_key(provider, alg, password_hash(password, version))
    if alg == CALG_RC2 and effective == 0:
        effective = 40 if provider == BASE else bits
    magic = {1: b"ZuvexR64 1.01", 2: b"ZuvexR64 2.00", 3: b"ZuvexR64 3.00"}[version]
    ext = extension.encode("utf-16-le")[:24]
    header = magic.ljust(16, b"\0") + struct.pack("<II", 1, 0) + ext.ljust(24, b"\0")
    name = provider.encode("utf-16-le")
    if version >= 2:
        header += struct.pack("<IHH", alg, len(provider), 0)
    if version == 3:
        header += struct.pack("<I", effective if alg == CALG_RC2 else 0)
    body = header + struct.pack("<I", len(plain))
    if version >= 2:
        body += name
    # The blocks chain as one cipher run; the padding closes the last one.
    cipher = run_cipher(alg, key, effective, plain, True) if plain else b""
    return body + cipher


def decrypt(password, data):
    magic = data[:13]
    if data[:9] != b"ZuvexR64 ":
        raise ValueError("no magic")
    version = {b"ZuvexR64 3.00": 3, b"ZuvexR64 2.00": 2}.get(magic, 1)
    size = {3: 60, 2: 56, 1: 48}[version]
    alg, name_length, effective = CALG_RC2, 0, 0
    if version >= 2:
        alg, name_length = struct.unpack_from("<IH", data, 48)
    if version == 3:
        (effective,) = struct.unpack_from("<I", data, 56)
    (original,) = struct.unpack_from("<I", data, size)
    at = size + 4
    provider = BASE
    if name_length:
        provider = data[at:at + 2 * name_length].decode("utf-16-le")
        at += 2 * name_length
    key, bits = derive_key(provider, alg, password_hash(password, version))
    if alg == CALG_RC2 and effective == 0:
        effective = 40 if provider == BASE else bits
    extension = data[24:48].decode("utf-16-le").split("\0")[0]
    cipher = data[at:]
    plain = run_cipher(alg, key, effective, cipher, False) if cipher else b""
    if len(plain) != original:
        raise ValueError("size differs")
    return plain, extension


def selftest():
    # RFC 2268's vectors: (key, effective bits, plaintext, ciphertext).
    vectors = [
        ("0000000000000000", 63, "0000000000000000", "ebb773f993278eff"),
        ("ffffffffffffffff", 64, "ffffffffffffffff", "278b27e42e2f0d49"),
        ("3000000000000000", 64, "1000000000000001", "30649edf9be7d2c2"),
        ("88", 64, "0000000000000000", "61a8a244adacccf0"),
        ("88bca90e90875a", 64, "0000000000000000", "6ccf4308974c267f"),
        ("88bca90e90875a7f0f79c384627bafb2", 64, "0000000000000000", "1a807d272bbe5db1"),
        ("88bca90e90875a7f0f79c384627bafb2", 128, "0000000000000000", "2269552ab0f85ca6"),
    ]
    for key, bits, plain, cipher in vectors:
        K = rc2_schedule(bytes.fromhex(key), bits)
        got = rc2_encrypt_block(K, bytes.fromhex(plain))
        assert got.hex() == cipher, (key, bits, got.hex())
        assert rc2_decrypt_block(K, got).hex() == plain
    # RC4: the "Key" / "Plaintext" example.
    assert rc4(b"Key", b"Plaintext").hex() == "bbf316e8d940af0ad3"
    print("selftest passed")


def main(argv):
    if argv[1:2] == ["selftest"]:
        selftest()
        return 0
    if argv[1:2] == ["encrypt"] and len(argv) == 10:
        version, provider, alg = int(argv[2]), argv[3], int(argv[4], 0)
        provider = {"base": BASE, "enhanced": ENHANCED}[provider]
        with open(argv[8], "rb") as f:
            plain = f.read()
        out = encrypt(version, provider, alg, argv[5], argv[6], int(argv[7]), plain)
        with open(argv[9], "wb") as f:
            f.write(out)
        return 0
    if argv[1:2] == ["decrypt"] and len(argv) == 5:
        with open(argv[3], "rb") as f:
            data = f.read()
        plain, _ = decrypt(argv[2], data)
        with open(argv[4], "wb") as f:
            f.write(plain)
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
