#!/usr/bin/env python3
"""Writes the imager's notification sounds (16-bit mono WAV, 22050 Hz).

Run from this folder: ./make_sounds.py. ok.wav is two short rising tones,
warning.wav two equal middle tones, error.wav one low falling tone.
"""
import math
import struct
import wave

RATE = 22050


def tone(freq_start, freq_end, seconds, volume=0.4):
	n = int(RATE * seconds)
	out, phase = [], 0.0
	for i in range(n):
		f = freq_start + (freq_end - freq_start) * i / n
		phase += 2 * math.pi * f / RATE
		edge = min(1.0, i / (RATE * 0.01), (n - i) / (RATE * 0.02))
		out.append(volume * edge * math.sin(phase))
	return out


def silence(seconds):
	return [0.0] * int(RATE * seconds)


def write(path, samples):
	with wave.open(path, 'wb') as w:
		w.setnchannels(1)
		w.setsampwidth(2)
		w.setframerate(RATE)
		w.writeframes(b''.join(struct.pack('<h', int(s * 32767)) for s in samples))


write('ok.wav', tone(880, 880, 0.09) + silence(0.03) + tone(1320, 1320, 0.12))
write('warning.wav', tone(660, 660, 0.12) + silence(0.06) + tone(660, 660, 0.12))
write('error.wav', tone(330, 220, 0.35, 0.5))
