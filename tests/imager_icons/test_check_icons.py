#!/usr/bin/python3
"""tools/check_icons.py against small source trees, each holding one fault."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools', 'check_icons.py')
PNG = b'\x89PNG\r\n\x1a\n' + b'\0' * 8

SOURCE = '''
	button->setIcon(QIcon(":resource/ok.png"));
	return std::string("<img src=\\":resource/led-") + colour + ".png\\"> " + text;
	QFile style(":/resource/style.qss");
	QMovie movie("qrc:/resource/spin.gif");
'''
QRC = '''<!DOCTYPE RCC><RCC version="1.0">
<qresource prefix="/resource">
%s</qresource>
</RCC>
'''


def qrc(*names):
	return QRC % ''.join('\t<file>%s</file>\n' % n for n in names)


# The sound tree: every name registered once, one file shared by two .qrc with the same bytes.
SOUND = {
	'imager/window/window.cpp': SOURCE,
	'resources/app/app.qrc': qrc('ok.png', 'led-red.png', 'style.qss', 'same.png'),
	'resources/app/ok.png': PNG,
	'resources/app/led-red.png': PNG,
	'resources/app/style.qss': b'QLabel { color: red; }\n',
	'resources/app/same.png': PNG,
	'imager/panels/panel.qrc': qrc('spin.gif', 'same.png'),
	'imager/panels/spin.gif': b'GIF89a',
	'imager/panels/same.png': PNG,
}

# (what is wrong, files changed from the sound tree, the lines the report must hold)
FAULTS = [
	('an icon in no .qrc', {'imager/telescope/tab.cpp': 'new QLabel("<img src=\\":resource/led-grey-dev.png\\"> Idle");'},
		'imager/telescope/tab.cpp:1: ":/resource/led-grey-dev.png" is in no .qrc'),
	('a name joined at run time that nothing starts with', {'imager/a.cpp': 'QIcon(QString(":resource/mount-%1.png").arg(s));'},
		'":/resource/mount-%1.png" (a name joined at run time) is in no .qrc'),
	('a url() in a style sheet', {'resources/app/dark.qss': b'QCheckBox::indicator { image: url(:/qss_icons/check.png); }'},
		'resources/app/dark.qss:1: ":/qss_icons/check.png" is in no .qrc'),
	('a .qrc entry without its file', {'resources/app/app.qrc': qrc('ok.png', 'led-red.png', 'style.qss', 'same.png', 'gone.png')},
		'resources/app/app.qrc: ":/resource/gone.png" names resources/app/gone.png, which does not exist'),
	('a .png that is no PNG', {'resources/app/ok.png': b'<html>not found</html>'},
		'resources/app/app.qrc: resources/app/ok.png is not a .png file'),
	('one path registered twice with different pictures', {'imager/panels/same.png': PNG + b'x'},
		'":/resource/same.png" is registered with different contents by'),
	('a .qrc that is not XML', {'imager/panels/panel.qrc': '<RCC><qresource>'},
		('imager/panels/panel.qrc: cannot be read', '":/resource/spin.gif" is in no .qrc')),
]


def make_tree(root, files):
	for path, data in files.items():
		full = os.path.join(root, path)
		os.makedirs(os.path.dirname(full), exist_ok=True)
		with open(full, 'wb') as f:
			f.write(data.encode() if isinstance(data, str) else data)


def run(root, *args):
	result = subprocess.run([sys.executable, SCRIPT, '--root', root] + list(args), capture_output=True, text=True, timeout=120)
	return result.returncode, result.stdout


class CheckIconsTest(unittest.TestCase):
	def test_sound_tree_passes(self):
		with tempfile.TemporaryDirectory() as root:
			make_tree(root, SOUND)
			code, out = run(root)
			self.assertEqual(code, 0, out)
			self.assertIn('4 resource names, all registered', out)

	def test_each_fault_is_reported_and_fails(self):
		for what, changes, expected in FAULTS:
			lines = expected if isinstance(expected, tuple) else (expected,)
			with self.subTest(what), tempfile.TemporaryDirectory() as root:
				make_tree(root, dict(SOUND, **changes))
				code, out = run(root)
				self.assertEqual(code, 1, out)
				for line in lines:
					self.assertIn(line, out)
				self.assertEqual(len(out.splitlines()), len(lines), out)

	def test_list_gives_full_names_without_the_joined_ones(self):
		with tempfile.TemporaryDirectory() as root:
			make_tree(root, SOUND)
			code, out = run(root, '--list')
			self.assertEqual(code, 0)
			self.assertEqual(out.split(), [':/resource/ok.png', ':/resource/spin.gif', ':/resource/style.qss'])


if __name__ == '__main__':
	unittest.main()
