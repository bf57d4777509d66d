#!/usr/bin/env python3
"""Synthesises sound/Ring06.wav: three strikes of a small bell, about 1.6 s, 22,050 Hz mono 16-bit."""
import math
import struct
import sys
import wave

RATE = 22050
# Partials of a bell (ratio to the fundamental, amplitude, decay per second).
PARTIALS = [(1.0, 1.0, 3.0), (2.0, 0.5, 4.5), (2.76, 0.35, 6.0), (5.4, 0.2, 9.0)]
STRIKES = [(0.00, 880.0), (0.35, 740.0), (0.70, 880.0)]  # start (s), fundamental (Hz)
LENGTH = 1.6


def sample(t):
    v = 0.0
    for start, f0 in STRIKES:
        dt = t - start
        if dt < 0:
            continue
        attack = min(1.0, dt / 0.004)
        for ratio, amp, decay in PARTIALS:
            v += attack * amp * math.exp(-decay * dt) * math.sin(2 * math.pi * f0 * ratio * dt)
    return v


def main(path):
    n = int(RATE * LENGTH)
    raw = [sample(i / RATE) for i in range(n)]
    peak = max(abs(x) for x in raw)
    fade = int(RATE * 0.05)
    frames = bytearray()
    for i, x in enumerate(raw):
        gain = min(1.0, (n - i) / fade)
        frames += struct.pack("<h", int(32767 * 0.8 * gain * x / peak))
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(bytes(frames))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "Ring06.wav")
