#!/usr/bin/env python3
"""Prepares the sample files for the Windows build, with nothing but the standard library.

  encipher.py text SOURCE DEST
      writes the UTF-8 text SOURCE as the library's plain files are: UTF-16 little-endian
      with the byte-order mark FF FE, every line ending in CR LF.
  encipher.py container --ini KelvoLIB.ini SOURCE DEST
      the same text, enciphered as the library's container files are: the bytes XOR an RC4
      keystream keyed with the MD5 digest of the FilePassword in the [Deployment] section.
"""
import argparse
import configparser
import hashlib
import sys


def plain_bytes(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    text = text.replace("\r\n", "\n").replace("\n", "\r\n")
    return b"\xff\xfe" + text.encode("utf-16-le")


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) & 0xFF
        s[i], s[j] = s[j], s[i]
    out = bytearray(len(data))
    i = j = 0
    for n, byte in enumerate(data):
        i = (i + 1) & 0xFF
        j = (j + s[i]) & 0xFF
        s[i], s[j] = s[j], s[i]
        out[n] = byte ^ s[(s[i] + s[j]) & 0xFF]
    return bytes(out)


def file_password(ini_path, codepage):
    # Windows profile files: ';' comments, no interpolation, and a value in double quotes
    # stands without them.
    parser = configparser.RawConfigParser(comment_prefixes=(";", "#"), inline_comment_prefixes=None)
    with open(ini_path, encoding="utf-8") as f:
        parser.read_file(f)
    value = parser.get("Deployment", "FilePassword", fallback="").strip()
    if len(value) >= 2 and value[0] == value[-1] == '"':
        value = value[1:-1]
    if not value:
        sys.exit(f"encipher.py: {ini_path} has no FilePassword in its [Deployment] section")
    password = value.encode(codepage)
    if len(password) > 29:
        sys.exit(f"encipher.py: the FilePassword in {ini_path} is longer than 29 bytes")
    return password


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=["text", "container"])
    parser.add_argument("--ini", help="the deployment settings with the FilePassword (container mode)")
    parser.add_argument("--codepage", default="cp1252", help="the ANSI code page of the password (default cp1252)")
    parser.add_argument("source")
    parser.add_argument("dest")
    args = parser.parse_args()
    data = plain_bytes(args.source)
    if args.mode == "container":
        if not args.ini:
            parser.error("container mode needs --ini")
        data = rc4(hashlib.md5(file_password(args.ini, args.codepage)).digest(), data)
    with open(args.dest, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
