#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "comun/carpetas.hpp"
#include "comun/log.hpp"
#include "descargas/descargas.hpp"
#include "escenario.hpp"
#include "temporal.hpp"

namespace tirk::gtk::prueba {
namespace {

// A link in a page that the web view downloads by itself lands in the Downloads folder under a
// free name, and the end is announced.
TEST(GtkDescargasWeb, UnEnlaceDeLaPaginaLlegaADescargasConUnNombreLibre) {
    auto registros = log::capturar_para_prueba();
    const std::filesystem::path carpeta = carpeta_temporal("tirk-descargas-web");
    ASSERT_FALSE(carpeta.empty());
    plataforma::CarpetasFijas carpetas;
    carpetas.bajadas = carpeta;
    const auto* anteriores = plataforma::poner_carpetas(&carpetas);
    std::ofstream(carpeta / "informe.txt") << "ya estaba";

    Escenario e;
    e.remoto.adjunto("/informe.txt", "contenido del informe");
    e.locales["/index.html"] = "<!doctype html><a id=\"a\" href=\"" +
                               e.remoto.direccion("/informe.txt") +
                               "\">informe</a><script>document.getElementById('a').click();"
                               "</script>";
    std::vector<std::string> vistas;
    e.descarga = [&](armazon::EventoDescarga& d) {
        const bool sigue = manejar_descarga_webview(*e.app, d);
        if (const auto* pedida = std::get_if<armazon::DescargaPedida>(&d)) {
            vistas.push_back("pedida " + pedida->destino.filename().string());
        } else {
            const auto& fin = std::get<armazon::DescargaTerminada>(d);
            vistas.push_back(std::string("terminada ") + (fin.exito ? "bien" : "mal"));
            e.app->salir(0);
        }
        return sigue;
    };
    EXPECT_EQ(e.ejecutar(), 0);
    plataforma::poner_carpetas(anteriores);

    EXPECT_EQ(vistas, (std::vector<std::string>{"pedida informe (1).txt", "terminada bien"}));
    std::ifstream archivo(carpeta / "informe (1).txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(archivo), {}), "contenido del informe");
    std::ifstream previo(carpeta / "informe.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(previo), {}), "ya estaba");
    const auto mensajes = registros->mensajes();
    // The file's name is the page's: the log says only where it went.
    EXPECT_NE(std::find(mensajes.begin(), mensajes.end(),
                        "descarga terminada → (en la carpeta de descargas)"),
              mensajes.end());
    for (const auto& m : mensajes) EXPECT_EQ(m.find("informe"), std::string::npos) << m;
    // This back end has no notification service yet: the notice is asked for and its failure
    // logged.
    EXPECT_NE(std::find(mensajes.begin(), mensajes.end(),
                        "no se pudo avisar la descarga: avisos sin iniciar"),
              mensajes.end());
    log::restablecer_para_prueba();
    std::filesystem::remove_all(carpeta);
}

}  // namespace
}  // namespace tirk::gtk::prueba
