#!/usr/bin/env python3
"""Makes the sample packages of packages.ini and the catalogue that names them.

  make_packages.py --definition packages.ini --installer kelvo_installer.exe
                   --catalogue catalogue.xml --out DIR

writes DIR/packages/NAME for every package, and DIR/catalogue.source.xml: catalogue.xml with
the <size> of every entry whose zip path names a package set to that package's bytes. The
archives are the same on every build of the same installer: members are deflated, dated
2021-06-15 14:30, and a firmware image's bytes come from a fixed seed.
"""
import argparse
import configparser
import os
import random
import re
import zipfile

DATE = (2021, 6, 15, 14, 30, 0)


def member_bytes(kind, argument, installer):
    if kind == "installer":
        return installer
    if kind == "image":
        generator = random.Random(int(argument))
        return generator.randbytes(int(argument))
    if kind == "text":
        return ("\r\n".join(argument.split("|")) + "\r\n").encode("utf-8")
    raise SystemExit(f"make_packages.py: unknown member kind {kind!r}")


def make_package(path, members, installer):
    with zipfile.ZipFile(path, "w") as archive:
        for name, value in members:
            kind, _, argument = value.partition(" ")
            info = zipfile.ZipInfo(name, DATE)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = 0o644 << 16
            archive.writestr(info, member_bytes(kind, argument.strip(), installer))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--definition", required=True)
    parser.add_argument("--installer", required=True)
    parser.add_argument("--catalogue", required=True)
    parser.add_argument("--out", required=True)
    options = parser.parse_args()

    definition = configparser.ConfigParser(delimiters=("=",), interpolation=None, comment_prefixes=(";",))
    definition.optionxform = str
    with open(options.definition, encoding="utf-8") as f:
        definition.read_file(f)
    with open(options.installer, "rb") as f:
        installer = f.read()

    folder = os.path.join(options.out, "packages")
    os.makedirs(folder, exist_ok=True)
    sizes = {}
    for package in definition.sections():
        path = os.path.join(folder, package)
        make_package(path, list(definition[package].items()), installer)
        sizes[package] = os.path.getsize(path)

    with open(options.catalogue, encoding="utf-8") as f:
        catalogue = f.read()

    def sized(item):
        text = item.group(0)
        path = re.search(r"<zip-path>([^<]*)</zip-path>", text)
        name = path.group(1).rsplit("/", 1)[-1] if path else None
        if name not in sizes:
            return text
        return re.sub(r"<size>\d*</size>", f"<size>{sizes[name]}</size>", text)

    catalogue = re.sub(r"<item\b.*?</item>", sized, catalogue, flags=re.S)
    with open(os.path.join(options.out, "catalogue.source.xml"), "w", encoding="utf-8", newline="\n") as f:
        f.write(catalogue)


if __name__ == "__main__":
    main()
