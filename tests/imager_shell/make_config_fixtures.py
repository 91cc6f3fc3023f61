#!/usr/bin/env python3
"""Writes zel_imager.conf fixtures with struct, from the record's published
layout (offsets and widths), independently of the C++ declaration.

Usage: make_config_fixtures.py FOLDER
  full.conf       every field set to a value of its own (blobs_enabled 1)
  short.conf      the first 100 bytes of full.conf
  cut_int.conf    full.conf cut in the middle of indigo_log_level (6 bytes)
  damaged.conf    unterminated strings, template starting with NUL,
                  blobs_enabled 0, log level 99
  long.conf       full.conf followed by 1000 bytes of 0xEE
  done            stamp
"""
import os
import struct
import sys

SIZE = 5184

# name: (offset, struct format)
FIELDS = {
	'blobs_enabled': (0x000, 'B'), 'service_discovery': (0x001, 'B'), 'use_host_suffix': (0x002, 'B'),
	'indigo_log_level': (0x004, '<i'), 'use_state_icons': (0x008, 'B'), 'use_system_locale': (0x009, 'B'),
	'antialias_view': (0x00A, 'B'), 'focus_mode': (0x00C, '<i'), 'imager_stretch': (0x010, '<i'),
	'guider_subframe': (0x018, '<i'), 'focuser_subframe': (0x01C, '<i'), 'guider_stretch': (0x020, '<i'),
	'antialias_guide_view': (0x024, 'B'), 'focus_display': (0x028, '<i'), 'guider_graph': (0x02C, '<i'),
	'guider_save_log': (0x030, 'B'), 'indigo_save_log': (0x031, 'B'), 'image_source1': (0x032, '128s'),
	'image_source2': (0x0B2, '128s'), 'save_noname_images': (0x132, 'B'), 'data_dir': (0x133, '4096s'),
	'imager_cb': (0x1134, '<i'), 'guider_cb': (0x1138, '<i'), 'window_width': (0x113C, '<i'),
	'window_height': (0x1140, '<i'), 'restore_window_size': (0x1144, 'B'), 'imager_show_reference': (0x1145, 'B'),
	'image_source3': (0x1146, '128s'), 'sound_notification_level': (0x11C6, 'B'), 'save_image_on_server': (0x11C7, 'B'),
	'keep_image_on_server': (0x11C8, 'B'), 'show_statistics': (0x11C9, 'B'), 'imager_bayer_pattern': (0x11CC, '<I'),
	'require_confirmation': (0x11D0, 'B'), 'compact_window_layout': (0x11D1, 'B'), 'preview_mode': (0x11D4, '<i'),
	'live_stack': (0x11D8, 'B'), 'filename_template': (0x11D9, '512s'), 'guider_target_plot': (0x13DC, '<i'),
	'guide_rmse_mode': (0x13E0, '<i'), 'solver_agent': (0x13E4, 'b'),
}

FULL = {
	'blobs_enabled': 1, 'service_discovery': 0, 'use_host_suffix': 0, 'indigo_log_level': 3, 'use_state_icons': 1,
	'use_system_locale': 1, 'antialias_view': 1, 'focus_mode': 2, 'imager_stretch': 4, 'guider_subframe': 1,
	'focuser_subframe': 2, 'guider_stretch': 1, 'antialias_guide_view': 1, 'focus_display': 3, 'guider_graph': 2,
	'guider_save_log': 1, 'indigo_save_log': 1, 'image_source1': b'Imager Agent @ obs', 'image_source2': b'Guider Agent',
	'save_noname_images': 1, 'data_dir': b'/data/night', 'imager_cb': 1, 'guider_cb': 1, 'window_width': 1333,
	'window_height': 777, 'restore_window_size': 0, 'imager_show_reference': 1, 'image_source3': b'Imager Agent',
	'sound_notification_level': 2, 'save_image_on_server': 1, 'keep_image_on_server': 1, 'show_statistics': 1,
	'imager_bayer_pattern': 0x47425247, 'require_confirmation': 1, 'compact_window_layout': 1, 'preview_mode': 5,
	'live_stack': 1, 'filename_template': b'%o_%F', 'guider_target_plot': 2, 'guide_rmse_mode': 1, 'solver_agent': 1,
}


def record(values):
	data = bytearray(SIZE)
	for name, value in values.items():
		offset, fmt = FIELDS[name]
		struct.pack_into(fmt, data, offset, value)
	return data


def main():
	folder = sys.argv[1]
	os.makedirs(folder, exist_ok=True)
	full = record(FULL)

	def put(name, data):
		with open(os.path.join(folder, name), 'wb') as f:
			f.write(bytes(data))

	put('full.conf', full)
	put('short.conf', full[:100])
	put('cut_int.conf', full[:6])
	damaged = bytearray(full)
	damaged[0x000] = 0
	struct.pack_into('<i', damaged, 0x004, 99)
	for name in ('image_source1', 'image_source2', 'image_source3', 'data_dir'):
		offset, fmt = FIELDS[name]
		width = int(fmt[:-1])
		damaged[offset:offset + width] = b'x' * width
	damaged[0x11D9:0x11D9 + 512] = b'\0' + b'y' * 511
	put('damaged.conf', damaged)
	put('long.conf', full + b'\xee' * 1000)
	put('done', b'')


main()
