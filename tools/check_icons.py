#!/usr/bin/python3
"""Checks that every resource the imager names is in the Qt resources it is built with.

Usage: check_icons.py [--root DIR] [--list]

Names are read from the imager's sources (imager/**: C++, style sheets, scripts)
and from the style sheets and scripts under resources/: ":resource/x.png",
":/resource/x.png", "qrc:/resource/x.wav", url(:/x/y.png). What is registered is
read from every .qrc under resources/ and imager/ (the resource files linked into
zel_imager). A name cut off where text is joined at run time (ending in "-", "_"
or "/", or holding a "%" argument) needs one registered path that starts with it.

Exits 1, with one line per fault, when a name is not registered, when a .qrc
entry's file is missing, when two .qrc files register one path with different
contents (which one Qt shows then depends on link order), or when a registered
.png or .gif file is not one. --list prints the full names found (":/resource/x.png"),
one a line, and checks nothing.
"""
import argparse
import os
import re
import sys
import xml.etree.ElementTree as ET

SOURCE_DIRS = ('imager',)
SOURCE_EXTENSIONS = ('.cpp', '.h', '.qss', '.js', '.ui')
RESOURCE_EXTENSIONS = ('.qss', '.js')
QRC_DIRS = ('resources', 'imager')
# A resource name after a quote, an escaped quote or "url(": ":a/b", ":/a/b" or "qrc:/a/b".
NAME = re.compile(r'(?:["(]|\\")\s*(?:qrc:/|:/?)([A-Za-z_][\w.-]*(?:/[\w.%+-]*)+)')
MAGIC = { '.png': (b'\x89PNG\r\n\x1a\n',), '.gif': (b'GIF87a', b'GIF89a') }


def walk(root, folders, extensions):
	for folder in folders:
		for base, dirs, files in os.walk(os.path.join(root, folder)):
			dirs[:] = sorted(d for d in dirs if not d.startswith('.') and d != 'build')
			for name in sorted(files):
				if name.endswith(extensions):
					yield os.path.join(base, name)


def source_files(root):
	yield from walk(root, SOURCE_DIRS, SOURCE_EXTENSIONS)
	yield from walk(root, ('resources',), RESOURCE_EXTENSIONS)


def named_paths(root):
	"""{path without the leading ':/': [where, ...]} for every name in the sources."""
	names = {}
	for path in source_files(root):
		with open(path, encoding='utf-8', errors='replace') as f:
			for number, line in enumerate(f, 1):
				for match in NAME.finditer(line):
					where = '%s:%d' % (os.path.relpath(path, root), number)
					names.setdefault(match.group(1), []).append(where)
	return names


def is_prefix(name):
	return '%' in name or name.endswith(('-', '_', '/'))


def registered_paths(root, faults):
	"""{path: [(qrc, file), ...]} for every entry of every .qrc."""
	entries = {}
	for qrc in walk(root, QRC_DIRS, ('.qrc',)):
		try:
			tree = ET.parse(qrc)
		except ET.ParseError as e:
			faults.append('%s: cannot be read: %s' % (os.path.relpath(qrc, root), e))
			continue
		for resource in tree.getroot().iter('qresource'):
			prefix = (resource.get('prefix') or '/').strip('/')
			for entry in resource.iter('file'):
				file = os.path.join(os.path.dirname(qrc), (entry.text or '').strip())
				alias = entry.get('alias') or (entry.text or '').strip()
				path = '/'.join(p for p in (prefix, alias) if p)
				entries.setdefault(path, []).append((os.path.relpath(qrc, root), file))
	return entries


def read(file):
	with open(file, 'rb') as f:
		return f.read()


def check_entries(root, entries, faults):
	for path, places in sorted(entries.items()):
		present = []
		for qrc, file in places:
			if not os.path.isfile(file):
				faults.append('%s: ":/%s" names %s, which does not exist' % (qrc, path, os.path.relpath(file, root)))
				continue
			data = read(file)
			magic = MAGIC.get(os.path.splitext(file)[1].lower())
			if magic and not data.startswith(magic):
				faults.append('%s: %s is not a %s file' % (qrc, os.path.relpath(file, root), os.path.splitext(file)[1]))
			present.append((qrc, data))
		if len({data for qrc, data in present}) > 1:
			faults.append('":/%s" is registered with different contents by %s' % (path, ', '.join(q for q, d in present)))


def check_names(names, entries, faults):
	for name, places in sorted(names.items()):
		if is_prefix(name):
			stem = name.split('%')[0]
			found = any(path.startswith(stem) for path in entries)
		else:
			found = name in entries
		if not found:
			faults.append('%s: ":/%s"%s is in no .qrc' % (places[0], name, ' (a name joined at run time)' if is_prefix(name) else ''))


def main():
	parser = argparse.ArgumentParser(description='Checks the imager\'s resource names against its .qrc files.')
	parser.add_argument('--root', default=os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
	parser.add_argument('--list', action='store_true', help='print the full names the sources use')
	args = parser.parse_args()
	root = os.path.abspath(args.root)
	names = named_paths(root)
	if args.list:
		for name in sorted(n for n in names if not is_prefix(n)):
			print(':/' + name)
		return 0
	faults = []
	entries = registered_paths(root, faults)
	check_entries(root, entries, faults)
	check_names(names, entries, faults)
	for fault in faults:
		print(fault)
	if faults:
		print('%d resource fault(s)' % len(faults), file=sys.stderr)
		return 1
	print('%d resource names, all registered' % len(names))
	return 0


if __name__ == '__main__':
	sys.exit(main())
