# Draws one picture of the mascot, a light-green face inside a speech bubble, as SVG.
#
#   awk -v modo=fotograma -v n=<0..175> -f mascota.awk   one frame of the spin, 720 x 720
#   awk -v modo=icono -f mascota.awk                      the icon, 288 x 288
#
# The clip runs at 24 frames per second, 176 frames (7.333 s) in a loop: a short rest,
# two turns about the vertical axis with a hop, the landing at 4.875 s, a squash that
# settles by 5.292 s (the frame kept as the final still, smiling), and a rest that
# opens the eyes again so that the loop closes on the first frame.

function fmt(x) { return sprintf("%.2f", x) }
function suave(p) { return p * p * (3 - 2 * p) }

function burbuja(relleno) {
  # Body from x -200 to 200 and y -175 to 155, tail under the bottom-left corner.
  return "<path stroke=\"none\" fill=\"" relleno "\" d=\"M -200 -55 Q -200 -175 -80 -175 L 80 -175 " \
         "Q 200 -175 200 -55 L 200 35 Q 200 155 80 155 L -5 155 " \
         "Q -45 198 -150 226 Q -98 190 -88 155 L -80 155 Q -200 155 -200 35 Z\"/>"
}

function cara(alegre,   s) {
  s = "<g transform=\"translate(-128 -112) rotate(-38)\"><ellipse stroke=\"none\" cx=\"0\" cy=\"0\" rx=\"40\" ry=\"16\" fill=\"#C9F6D8\"/></g>"
  if (alegre) {
    s = s "<path stroke=\"none\" fill=\"#0B3D24\" d=\"M -104 -10 Q -72 -78 -40 -10 Q -72 -48 -104 -10 Z\"/>"
    s = s "<path stroke=\"none\" fill=\"#0B3D24\" d=\"M 40 -10 Q 72 -78 104 -10 Q 72 -48 40 -10 Z\"/>"
    s = s "<path stroke=\"none\" fill=\"#0B3D24\" d=\"M -82 38 Q 0 142 82 38 Q 0 74 -82 38 Z\"/>"
  } else {
    s = s "<ellipse stroke=\"none\" cx=\"-72\" cy=\"-28\" rx=\"25\" ry=\"37\" fill=\"#0B3D24\"/>"
    s = s "<ellipse stroke=\"none\" cx=\"72\" cy=\"-28\" rx=\"25\" ry=\"37\" fill=\"#0B3D24\"/>"
    s = s "<ellipse stroke=\"none\" cx=\"-64\" cy=\"-42\" rx=\"8\" ry=\"11\" fill=\"#E8FFF0\"/>"
    s = s "<ellipse stroke=\"none\" cx=\"80\" cy=\"-42\" rx=\"8\" ry=\"11\" fill=\"#E8FFF0\"/>"
    s = s "<path stroke=\"none\" fill=\"#0B3D24\" d=\"M -72 46 Q 0 124 72 46 Q 0 80 -72 46 Z\"/>"
  }
  return s
}

# The mascot with its bottom edge at (x, y), turned by the cosine c, squashed by sx, sy.
function mascota(x, y, c, sx, sy, alegre,   s, frente) {
  frente = (c >= 0)
  s = "<g transform=\"translate(" fmt(x) " " fmt(y) ") scale(" fmt(c * sx) " " fmt(sy) ") translate(0 -155)\">"
  if (frente) s = s burbuja("#9BEAB5") cara(alegre)
  else s = s burbuja("#73CC92")
  return s "</g>"
}

BEGIN {
  PI = atan2(0, -1)
  if (modo == "icono") {
    print "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"288\" height=\"288\" viewBox=\"0 0 288 288\">"
    print "<rect stroke=\"none\" x=\"0\" y=\"0\" width=\"288\" height=\"288\" rx=\"64\" ry=\"64\" fill=\"#0B3D24\"/>"
    print "<g transform=\"translate(144 150) scale(0.5) translate(0 -10)\">"
    print mascota(0, 155, 1, 1, 1, 0)
    print "</g></svg>"
    exit
  }

  t = n / 24
  CONTACTO = 4.875; FINAL = 5.292; SALTO = 0.5
  c = 1; sx = 1; sy = 1; alto = 0; alegre = 0
  if (t >= SALTO && t < CONTACTO) {
    p = (t - SALTO) / (CONTACTO - SALTO)
    c = cos(4 * PI * suave(p))
    alto = 92 * sin(PI * p)
  } else if (t >= CONTACTO && t < FINAL - 0.001) {
    q = 1 - (t - CONTACTO) / (FINAL - CONTACTO)
    sy = 1 - 0.15 * q * q
    sx = 1 + 0.11 * q * q
    alegre = 1
  } else if (t >= FINAL - 0.001 && t < 6.9) {
    alegre = 1
  }
  k = 1 - 0.4 * alto / 92
  print "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"720\" height=\"720\" viewBox=\"0 0 720 720\">"
  print "<ellipse stroke=\"none\" cx=\"360\" cy=\"602\" rx=\"" fmt(150 * k * sx) "\" ry=\"" fmt(15 * k) "\" fill=\"rgba(0,0,0," sprintf("%.3f", 0.26 * k) ")\"/>"
  print mascota(360, 512 - alto, c, sx, sy, alegre)
  print "</svg>"
}
