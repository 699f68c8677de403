#!/usr/bin/env python3
"""Writes the tray's media into src/bandeja/medios/, which the build packs into the program:

- icono.ico: the tray icon, the window icon's picture (icono_ventana.py) at 16, 20, 24 and 32
  pixels, each a 32-bit bitmap with alpha;
- insignia-1.png .. insignia-9.png, insignia-9mas.png: the unread-count badges, 32 x 32 RGBA,
  a red disc with a white numeral one to nine, or nine and a plus sign.

Only the standard library; the same run gives the same bytes."""

import os
import struct
import zlib

from icono_ventana import dibujar, muestrear

DESTINO = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "bandeja",
                       "medios")
LADOS_ICONO = (16, 20, 24, 32)
LADO_INSIGNIA = 32
ROJO = (220, 38, 38)
BLANCO = (255, 255, 255)


# ---- ICO --------------------------------------------------------------------------------------

def bitmap_ico(n, pixeles):
    """One image of an ICO file: the info header with the doubled height, the colour rows as
    BGRA bottom to top, then the transparency mask (1 = transparent), rows padded to 4 bytes."""
    cabecera = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    color = bytearray()
    for fila in reversed(range(n)):
        for r, g, b, a in pixeles[fila * n:(fila + 1) * n]:
            color += bytes((b, g, r, a))
    ancho_mascara = (n + 31) // 32 * 4
    mascara = bytearray()
    for fila in reversed(range(n)):
        bits = bytearray(ancho_mascara)
        for x in range(n):
            if pixeles[fila * n + x][3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mascara += bits
    return cabecera + bytes(color) + bytes(mascara)


def ico(imagenes):
    cuerpo = [bitmap_ico(n, px) for n, px in imagenes]
    salida = bytearray(struct.pack("<HHH", 0, 1, len(imagenes)))
    desplazamiento = 6 + 16 * len(imagenes)
    for (n, _), datos in zip(imagenes, cuerpo):
        salida += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(datos),
                              desplazamiento)
        desplazamiento += len(datos)
    for datos in cuerpo:
        salida += datos
    return bytes(salida)


# ---- PNG --------------------------------------------------------------------------------------

def trozo(tipo, datos):
    return (struct.pack(">I", len(datos)) + tipo + datos +
            struct.pack(">I", zlib.crc32(tipo + datos) & 0xFFFFFFFF))


def png(n, pixeles):
    filas = bytearray()
    for fila in range(n):
        filas.append(0)  # no filter
        for p in pixeles[fila * n:(fila + 1) * n]:
            filas += bytes(p)
    return (b"\x89PNG\r\n\x1a\n" +
            trozo(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0)) +
            trozo(b"IDAT", zlib.compress(bytes(filas), 9)) +
            trozo(b"IEND", b""))


# ---- Badges -----------------------------------------------------------------------------------

# The numerals as strokes on a box one unit wide and two high, seven-segment style with round
# ends: a top, b upper right, c lower right, d bottom, e lower left, f upper left, g middle.
SEGMENTOS = {
    "a": ((0, 0), (1, 0)), "b": ((1, 0), (1, 1)), "c": ((1, 1), (1, 2)),
    "d": ((0, 2), (1, 2)), "e": ((0, 1), (0, 2)), "f": ((0, 0), (0, 1)),
    "g": ((0, 1), (1, 1)),
}
CIFRAS = {
    "2": "abged", "3": "abgcd", "4": "fgbc", "5": "afgcd", "6": "afgecd",
    "7": "abc", "8": "abcdefg", "9": "abcdfg",
}


def trazos_cifra(cifra):
    if cifra == "1":
        # A stem with a flag, which seven segments cannot draw.
        return [((0.6, 0), (0.6, 2)), ((0.6, 0), (0.1, 0.45))]
    return [SEGMENTOS[s] for s in CIFRAS[cifra]]


def distancia_segmento(x, y, p, q):
    (x1, y1), (x2, y2) = p, q
    dx, dy = x2 - x1, y2 - y1
    t = ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    return ((x - x1 - t * dx) ** 2 + (y - y1 - t * dy) ** 2) ** 0.5


def colocar(trazos, x0, y0, escala):
    return [((x0 + p[0] * escala, y0 + p[1] * escala), (x0 + q[0] * escala, y0 + q[1] * escala))
            for p, q in trazos]


def trazos_insignia(texto):
    if texto == "9+":
        nueve = colocar(trazos_cifra("9"), 7.0, 9.5, 6.5)
        mas = [((17.5, 16.0), (25.0, 16.0)), ((21.25, 12.25), (21.25, 19.75))]
        return nueve + mas, 1.5
    return colocar(trazos_cifra(texto), 12.0, 8.0, 8.0), 1.7


def insignia(texto):
    trazos, medio_ancho = trazos_insignia(texto)
    centro, radio = LADO_INSIGNIA / 2, LADO_INSIGNIA / 2 - 0.5

    def color_en(x, y):
        if (x - centro) ** 2 + (y - centro) ** 2 > radio * radio:
            return None
        if any(distancia_segmento(x, y, p, q) <= medio_ancho for p, q in trazos):
            return BLANCO
        return ROJO

    return muestrear(LADO_INSIGNIA, color_en)


def escribir(nombre, datos):
    with open(os.path.join(DESTINO, nombre), "wb") as f:
        f.write(datos)


if __name__ == "__main__":
    os.makedirs(DESTINO, exist_ok=True)
    escribir("icono.ico", ico([(n, dibujar(n)) for n in LADOS_ICONO]))
    for k in range(1, 10):
        escribir(f"insignia-{k}.png", png(LADO_INSIGNIA, insignia(str(k))))
    escribir("insignia-9mas.png", png(LADO_INSIGNIA, insignia("9+")))
