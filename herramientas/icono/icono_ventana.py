#!/usr/bin/env python3
"""Draws the 16 x 16 default window icon and prints it as the C++ array of
src/contexto/icono.cpp: a light-green face inside a speech bubble on a dark-green
square with softened corners. Straight RGBA, rows top to bottom. The tray's media
(medios_bandeja.py) draw the same picture at other sizes through `dibujar`."""

import math

N = 16
SUB = 8  # samples per pixel side
FONDO = (0x0B, 0x3D, 0x24)
BURBUJA = (0x8F, 0xE3, 0xA8)
CARA = FONDO


def en_cuadrado(x, y):
    # Inset a little so that the edge pixels are only partly covered.
    a, b, r = 0.35, N - 0.35, 3.4
    if not (a <= x <= b and a <= y <= b):
        return False
    cx = min(max(x, a + r), b - r)
    cy = min(max(y, a + r), b - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def en_burbuja(x, y):
    if (x - 8.3) ** 2 + (y - 7.4) ** 2 <= 5.0 ** 2:
        return True
    # The tail: a triangle from the lower left of the bubble.
    (x1, y1), (x2, y2), (x3, y3) = (3.6, 8.6), (7.0, 11.6), (3.0, 13.4)
    d = (y2 - y3) * (x1 - x3) + (x3 - x2) * (y1 - y3)
    l1 = ((y2 - y3) * (x - x3) + (x3 - x2) * (y - y3)) / d
    l2 = ((y3 - y1) * (x - x3) + (x1 - x3) * (y - y3)) / d
    return l1 >= 0 and l2 >= 0 and 1 - l1 - l2 >= 0


def en_cara(x, y):
    for ox in (6.4, 10.2):
        if (x - ox) ** 2 + (y - 6.3) ** 2 <= 0.95 ** 2:
            return True
    r = math.hypot(x - 8.3, y - 7.4)
    ang = math.degrees(math.atan2(y - 7.4, x - 8.3))
    return 2.2 <= r <= 3.2 and 25 <= ang <= 155


def muestrear(n, color_en):
    """An n x n picture from `color_en(x, y)`, the RGB colour at a point in pixel units or None
    outside the shape, averaged over SUB x SUB samples per pixel; the covered share is the alpha.
    A list of straight RGBA tuples, rows top to bottom."""
    pixeles = []
    for py in range(n):
        for px in range(n):
            acum = [0.0, 0.0, 0.0]
            cubierto = 0
            for sy in range(SUB):
                for sx in range(SUB):
                    color = color_en(px + (sx + 0.5) / SUB, py + (sy + 0.5) / SUB)
                    if color is None:
                        continue
                    cubierto += 1
                    for i in range(3):
                        acum[i] += color[i]
            if cubierto == 0:
                pixeles.append((0, 0, 0, 0))
            else:
                rgb = tuple(round(c / cubierto) for c in acum)
                pixeles.append(rgb + (round(255 * cubierto / (SUB * SUB)),))
    return pixeles


def dibujar(n=N):
    """The icon at n x n pixels, the drawing scaled from its 16-pixel grid."""
    escala = N / n

    def color_en(x, y):
        x, y = x * escala, y * escala
        if not en_cuadrado(x, y):
            return None
        if en_burbuja(x, y):
            return CARA if en_cara(x, y) else BURBUJA
        return FONDO

    return muestrear(n, color_en)


if __name__ == "__main__":
    pixeles = dibujar()
    for fila in range(N):
        bytes_fila = []
        for p in pixeles[fila * N:(fila + 1) * N]:
            bytes_fila += p
        for i in range(0, len(bytes_fila), 16):
            print("    " + ", ".join(f"0x{b:02X}" for b in bytes_fila[i:i + 16]) + ",")
