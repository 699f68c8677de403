/*
 * Calls the quick-access rules directly on plain values, with no app, window or clock: where the
 * panel goes, which row opens by default, when an opening hides instead, which shortcuts are
 * accepted, how the release delay is read and what makes two jump lists differ. Tables of inputs
 * and expected results are run in loops that name the failing case. No state passes from one case
 * to another, so rows can be added without touching the rest.
 */
#include "acceso/reglas.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tirk::acceso {
namespace {

// Takes the work area in physical pixels, not the whole screen, so a taskbar appears only as the
// gap it leaves. The other fields keep their defaults.
armazon::Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
                         double escala = 1.0) {
    armazon::Monitor m;
    m.posicion_trabajo = {x, y};
    m.tamano_trabajo = {w, h};
    m.escala = escala;
    return m;
}

// Icon, requested size and result are in logical pixels, so the work area is divided by the scale
// first: 2880x1620 at 1.5 is 1920x1080, and a 360 wide panel in the corner starts at 1920 - 360 -
// 8 = 1552.
TEST(ColocarPanel, TablaDeCasos) {
    // NaN equals nothing, so the comparisons below fail if it reaches the result. That row expects
    // the whole area less 8 on each side: 1904 by 1024.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Caso {
        const char* nombre;
        armazon::Monitor monitor;
        std::optional<armazon::RectanguloLogico> icono;
        armazon::TamanoLogico pedido;
        Colocacion esperada;
    };
    // The size is limited first: 1000x100 becomes 480x420, but an area of 300x400 leaves only
    // 284x384, and fitting inside wins over the least height. An icon off the work area centres
    // the panel on itself, 1000 + 10 - 180 = 830, then the 8 pixel margins push it back in. Below,
    // the higher of icon top and area bottom counts: an icon at 1035 gives 1035 - 8 - 560 = 467,
    // one at 1050 gives 472. With no icon, one without width or one inside the area, the panel
    // takes the bottom-right corner and `pista_bandeja` is true.
    const Caso casos[] = {
        {"grande en 1920x1040",
         monitor(0, 0, 1920, 1040),
         std::nullopt,
         {1000, 100},
         {1920 - 480 - 8, 1040 - 420 - 8, 480, 420, true}},
        {"grande en 300x400",
         monitor(0, 0, 300, 400),
         std::nullopt,
         {1000, 100},
         {8, 8, 284, 384, true}},
        {"barra abajo: centrado en el icono y encima",
         monitor(0, 0, 1920, 1040),
         armazon::RectanguloLogico{1000, 1050, 20, 20},
         {360, 560},
         {1010 - 180, 1040 - 8 - 560, 360, 560, false}},
        {"barra abajo, icono que asoma al área: 8 encima del icono",
         monitor(0, 0, 1920, 1040),
         armazon::RectanguloLogico{1000, 1035, 20, 20},
         {360, 560},
         {1010 - 180, 1035 - 8 - 560, 360, 560, false}},
        {"barra abajo, icono en la esquina: 8 dentro del borde derecho",
         monitor(0, 0, 1920, 1040),
         armazon::RectanguloLogico{1900, 1050, 20, 20},
         {360, 560},
         {1920 - 8 - 360, 1040 - 8 - 560, 360, 560, false}},
        {"barra arriba: debajo del icono",
         monitor(0, 40, 1920, 1040),
         armazon::RectanguloLogico{500, 10, 20, 20},
         {360, 560},
         {510 - 180, 48, 360, 560, false}},
        {"barra arriba, icono bajo: 8 dentro del área",
         monitor(0, 40, 1920, 1040),
         armazon::RectanguloLogico{500, 0, 20, 20},
         {360, 560},
         {510 - 180, 48, 360, 560, false}},
        {"icono dentro del área",
         monitor(0, 0, 1920, 1040),
         armazon::RectanguloLogico{960, 500, 20, 20},
         {360, 560},
         {1920 - 368, 1040 - 568, 360, 560, true}},
        {"icono sin tamaño",
         monitor(0, 0, 1920, 1040),
         armazon::RectanguloLogico{1000, 1050, 0, 20},
         {360, 560},
         {1920 - 368, 1040 - 568, 360, 560, true}},
        {"escala 1.5 en 2880x1620",
         monitor(0, 0, 2880, 1620, 1.5),
         std::nullopt,
         {360, 560},
         {1920 - 368, 1080 - 568, 360, 560, true}},
        {"escala 2, barra abajo",
         monitor(0, 0, 3840, 2080, 2.0),
         armazon::RectanguloLogico{1000, 1050, 20, 20},
         {360, 560},
         {1010 - 180, 1040 - 8 - 560, 360, 560, false}},
        // Xfce's strip at the top of a 2880x1800 screen at scale 2: 26 logical pixels high,
        // the click point (700, 15) as the panel gives it.
        {"escala 2, franja arriba, el punto del clic",
         monitor(0, 52, 2880, 1748, 2.0),
         armazon::RectanguloLogico{700, 15, 1, 1},
         {360, 560},
         {700.5 - 180, 26 + 8, 360, 560, false}},
        {"escala 2, franja arriba, punto en la esquina",
         monitor(0, 52, 2880, 1748, 2.0),
         armazon::RectanguloLogico{1437, 15, 1, 1},
         {360, 560},
         {1440 - 8 - 360, 26 + 8, 360, 560, false}},
        {"escala 2, punto dentro del área",
         monitor(0, 52, 2880, 1748, 2.0),
         armazon::RectanguloLogico{700, 400, 1, 1},
         {360, 560},
         {1440 - 368, 26 + 874 - 568, 360, 560, true}},
        {"segundo monitor a la derecha, franja arriba",
         monitor(1920, 40, 1920, 1040),
         armazon::RectanguloLogico{3000, 10, 20, 20},
         {360, 560},
         {3010 - 180, 48, 360, 560, false}},
        {"segundo monitor a la derecha, icono junto al primero",
         monitor(1920, 40, 1920, 1040),
         armazon::RectanguloLogico{1922, 10, 20, 20},
         {360, 560},
         {1920 + 8, 48, 360, 560, false}},
        {"tamaño guardado que no es un número",
         monitor(0, 0, 1920, 1040),
         std::nullopt,
         {nan, nan},
         {8, 8, 1904, 1024, true}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nombre);
        const auto r = colocar_panel(c.monitor, c.icono, c.pedido);
        // Dividing by the scale may round, so the doubles are compared with a tolerance of a few
        // last-place units.
        EXPECT_DOUBLE_EQ(r.ancho, c.esperada.ancho);
        EXPECT_DOUBLE_EQ(r.alto, c.esperada.alto);
        EXPECT_DOUBLE_EQ(r.x, c.esperada.x);
        EXPECT_DOUBLE_EQ(r.y, c.esperada.y);
        EXPECT_EQ(r.pista_bandeja, c.esperada.pista_bandeja);
    }
}

Item fila(std::string id, bool urgente, std::int64_t actividad) {
    Item f;
    f.id = std::move(id);
    f.urgente = urgente;
    f.actividad = actividad;
    return f;
}

TEST(FilaPorDefecto, UrgentesPrimeroYEmpatesAlPrimero) {
    // Urgency outranks activity, so B with 1 beats A with 9; C ties with B and the earlier row
    // stays. The next list has no urgent row, so activity decides, again with a tie.
    EXPECT_EQ(fila_por_defecto({fila("A", false, 9), fila("B", true, 1), fila("C", true, 1)}), "B");
    EXPECT_EQ(fila_por_defecto({fila("A", false, 3), fila("B", false, 9), fila("C", false, 9)}),
              "B");
    // No rows gives no id at all, which is not the same as an empty id.
    EXPECT_EQ(fila_por_defecto({}), std::nullopt);
}

TEST(Alternancia, ReglasDelConmutador) {
    const std::optional<std::string> a = "a", b = "b", nada;
    struct Caso {
        MotivoApertura motivo;
        bool hay_id;
        bool archivos;
        std::optional<std::string> destino, previo;
        bool oculta;
    };
    // `oculta` means that the request hides the panel. The shortcut, a link or the icon hide it
    // whichever row is asked for, as b over a shows. The page hides it only for the row already
    // open: a over a does, b over a or a over none does not. Files overrule both, so even the same
    // row stays open to receive them.
    const Caso casos[] = {
        {MotivoApertura::atajo_o_enlace, true, false, b, a, true},
        {MotivoApertura::atajo_o_enlace, false, false, a, nada, true},
        {MotivoApertura::icono, false, false, a, b, true},
        {MotivoApertura::pagina, true, false, a, a, true},
        {MotivoApertura::pagina, true, false, b, a, false},
        {MotivoApertura::pagina, true, false, a, nada, false},
        {MotivoApertura::avatar, true, true, a, a, false},
        {MotivoApertura::atajo_o_enlace, false, true, nada, nada, false},
    };
    for (std::size_t i = 0; i < std::size(casos); ++i) {
        const auto& c = casos[i];
        EXPECT_EQ(es_alternancia(c.motivo, c.hay_id, c.archivos, c.destino, c.previo), c.oculta)
            << "caso " << i;
    }
}

TEST(ComprobarAtajo, Vectores) {
    // The canonical order is Control, Alt, Shift, Super, whatever order was typed. The key itself
    // is kept as written, so F01 does not become F1.
    const std::pair<const char*, const char*> aceptados[] = {
        {"Alt+Control+K", "Control+Alt+K"}, {"Super+Alt+Space", "Alt+Super+Space"},
        {"Control+F12", "Control+F12"},     {"Control+F01", "Control+F01"},
        {"Control+Alt+Z", "Control+Alt+Z"}, {"Shift+Super+9", "Shift+Super+9"},
    };
    // The longest text kept: every modifier and a key padded with zeros to 64 bytes.
    const std::string todos = "Super+Shift+Alt+Control+F";
    const std::string al_tope = todos + std::string(kTopeAtajo - todos.size() - 2, '0') + "12";
    ASSERT_EQ(al_tope.size(), kTopeAtajo);
    // The fallback turns a refusal into an ordinary mismatch instead of reading a value that is
    // not there.
    EXPECT_EQ(comprobar_atajo(al_tope).value_or("rechazado"),
              "Control+Alt+Shift+Super+F" + al_tope.substr(todos.size()));
    for (const auto& [texto, canonico] : aceptados) {
        auto r = comprobar_atajo(texto);
        ASSERT_TRUE(r) << texto << ": " << r.error();
        EXPECT_EQ(*r, canonico);
    }
    // `tecla` covers text that does not parse: lower case, a repeated or empty part, a key before
    // its modifier, or a key outside the accepted set such as F0, F13, Tab or Delete.
    // `sin_modificador` means a good key with nothing but Shift, or nothing, before it.
    // `reservado` is for well-formed combinations that are refused all the same.
    const std::pair<const char*, std::string_view> rechazados[] = {
        {"Control+Shift+a", "tecla"},   {"Shift+A", "sin_modificador"},  {"A", "sin_modificador"},
        {"Control+Control+A", "tecla"}, {"Control++A", "tecla"},         {"Super+Q", "reservado"},
        {"Alt+Tab", "tecla"},           {"Control+F13", "tecla"},        {"Control+F0", "tecla"},
        {"control+A", "tecla"},         {"Control+Alt+Delete", "tecla"}, {"Alt+F4", "reservado"},
        {"Space+Super", "tecla"},       {"Control+", "tecla"},
    };
    // A zero more, and a text of a mebibyte that would have made the settings file unreadable.
    for (const auto& largo : {"Control+F" + std::string(kTopeAtajo - 9, '0') + "1",
                              "Control+F" + std::string(1024 * 1024, '0') + "1"}) {
        // The first text is 9 + 55 + 1 = 65 bytes and its number is just 1, so only the length can
        // be the reason to refuse it.
        ASSERT_GT(largo.size(), kTopeAtajo);
        auto r = comprobar_atajo(largo);
        // Prints the length, since the text itself may run to a mebibyte.
        ASSERT_FALSE(r) << largo.size();
        EXPECT_EQ(r.error(), "tecla");
    }
    for (const auto& [texto, codigo] : rechazados) {
        auto r = comprobar_atajo(texto);
        ASSERT_FALSE(r) << texto;
        EXPECT_EQ(r.error(), codigo) << texto;
    }
}

TEST(MinutosLiberar, ValoresDelEntorno) {
    // A whole number from 1 to 240 is used, with surrounding white space, a plus sign or leading
    // zeros allowed; the white space includes U+00A0 and U+3000. Anything else falls back to 10,
    // also the 25 digits, which do not fit in 64 bits and must not wrap into the range. The row
    // "10" passes either way, so the rows giving 5, 1 and 240 are the ones that prove the value is
    // read.
    const std::pair<std::optional<std::string>, std::uint64_t> casos[] = {
        {std::nullopt, 10},
        {"5", 5},
        {"\t5", 5},
        {" 5\n", 5},
        {"+5", 5},
        {"05", 5},
        {"240", 240},
        {"1", 1},
        {"0", 10},
        {"241", 10},
        {"-5", 10},
        {"7.5", 10},
        {"", 10},
        {"+", 10},
        {"10", 10},
        {"1234567890123456789012345", 10},
        {"\u00a05\u3000", 5},
        {"5 5", 10},
    };
    for (const auto& [valor, minutos] : casos) {
        EXPECT_EQ(leer_minutos_liberar(valor), minutos) << valor.value_or("<sin valor>");
    }
}

// A rebuild of the jump list writes nothing when its key equals the last one written, so two
// different lists with one key would leave old entries on show.
TEST(ClaveListaSaltos, DistingueSecuencias) {
    auto con = [](std::string id, std::string nombre) {
        Item f;
        f.id = std::move(id);
        f.nombre = std::move(nombre);
        return f;
    };
    const auto base = clave_lista_saltos({con("a:1", "x"), con("b:2", "y")});
    EXPECT_EQ(base, clave_lista_saltos({con("a:1", "x"), con("b:2", "y")}));
    // Order is part of the key: the same rows swapped make a different list.
    EXPECT_NE(base, clave_lista_saltos({con("b:2", "y"), con("a:1", "x")}));
    EXPECT_NE(base, clave_lista_saltos({con("a:1", "x"), con("b:2", "z")}));
    // The first name contains quotes and a comma like those between two quoted strings, so a key
    // joined without escaping could blur where one row ends and the next begins.
    EXPECT_NE(clave_lista_saltos({con("a", "b\",\"c")}),
              clave_lista_saltos({con("a", "b"), con("c", "")}));
    // A row of empty strings must still count as a row; bare concatenation would give the same
    // empty key for both.
    EXPECT_NE(clave_lista_saltos({}), clave_lista_saltos({con("", "")}));
}

}  // namespace
}  // namespace tirk::acceso
