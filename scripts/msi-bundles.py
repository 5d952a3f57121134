#!/usr/bin/env python3
"""Writes the installer's bundle components (WiX 3 XML for wixl) to stdout.

usage: msi-bundles.py <folder>   (the folder that holds the .vst3 bundles)

One component for each file, and one that creates each folder holding no file
(a bundle's own folder, its Contents): uninstalling removes such a folder
only when a component names it. Every ID and GUID is made from the file's or
folder's path, so that a component keeps its GUID from version to version.
"""
import hashlib
import os
import sys
import uuid
from xml.sax.saxutils import quoteattr

# Any fixed namespace: the GUIDs only need to be stable and our own.
NAMESPACE = uuid.UUID("0E6D1F52-3A8C-4B7E-9E1D-5C2B7A4F8D31")


def ident(prefix, path):
    return prefix + hashlib.sha1(path.encode()).hexdigest()[:32].upper()


def guid(path):
    return str(uuid.uuid5(NAMESPACE, "VST3/" + path)).upper()


def main():
    root = sys.argv[1]
    out = ['<?xml version="1.0" encoding="utf-8"?>',
           '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">',
           '  <Fragment>',
           '    <DirectoryRef Id="VST3DIR">']
    components = []

    def folder(rel, depth):
        pad = "  " * depth
        entries = sorted(os.listdir(os.path.join(root, rel)))
        files = [e for e in entries if os.path.isfile(os.path.join(root, rel, e))]
        dirs = [e for e in entries if os.path.isdir(os.path.join(root, rel, e))]
        out.append(f'{pad}<Directory Id="{ident("dir", rel)}" Name={quoteattr(os.path.basename(rel))}>')
        if not files:
            cid = ident("fld", rel)
            components.append(cid)
            out.append(f'{pad}  <Component Id="{cid}" Guid="{guid(rel + "/")}" Win64="$(var.Win64)"><CreateFolder/></Component>')
        for name in files:
            path = f"{rel}/{name}"
            cid = ident("cmp", path)
            components.append(cid)
            out.append(f'{pad}  <Component Id="{cid}" Guid="{guid(path)}" Win64="$(var.Win64)">')
            out.append(f'{pad}    <File Id="{ident("fil", path)}" Name={quoteattr(name)} KeyPath="yes"'
                       f' Source={quoteattr("$(var.SourceDir)/" + path)}/>')
            out.append(f'{pad}  </Component>')
        for name in dirs:
            folder(f"{rel}/{name}", depth + 1)
        out.append(f'{pad}</Directory>')

    for bundle in sorted(e for e in os.listdir(root) if e.endswith(".vst3")):
        folder(bundle, 3)
    out += ['    </DirectoryRef>', '  </Fragment>', '  <Fragment>', '    <ComponentGroup Id="Bundles">']
    out += [f'      <ComponentRef Id="{c}"/>' for c in components]
    out += ['    </ComponentGroup>', '  </Fragment>', '</Wix>']
    print("\n".join(out))


if __name__ == "__main__":
    main()
