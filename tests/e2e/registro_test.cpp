// A whole run of the program through a private route of the service, driven along every path
// that logs an address; then every log it wrote is read for the route.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/banco.hpp"

namespace tirk::extremo {
namespace {

namespace fs = std::filesystem;

constexpr auto kArranque = 60s;
constexpr auto kPlazo = 30s;

// The route's path, query and fragment, and what its page sends on: none of them is a word the
// program writes of its own.
const std::vector<std::string> kPrivados{
    "sala-7f3a9", "CLAVE9d2e", "FRAG5b1c", "acta-4e7b", "firma0c8d", "ajeno61f2", "correo5a0e",
};
constexpr const char* kRutaPrivada =
    "/privado/sala-7f3a9/c/42?invitacion=CLAVE9d2e&sala-7f3a9=1#token=FRAG5b1c";

std::string leer(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Every log the run left: the output of each launch and each log file of its folders.
std::string todo_el_registro(const fs::path& raiz, std::vector<fs::path>& leidos) {
    std::string todo;
    std::error_code e;
    for (fs::recursive_directory_iterator it(raiz, e), fin; !e && it != fin; it.increment(e)) {
        if (!it->is_regular_file() || it->path().extension() != ".log") continue;
        leidos.push_back(it->path());
        todo += "== " + it->path().string() + "\n" + leer(it->path()) + "\n";
    }
    return todo;
}

TEST(RegistroExtremo, NingunaLineaNombraLaRutaPrivada) {
    Servicio servicio{kAnfitrion, kPuerto};
    Carpeta carpeta;
    const auto descargas = carpeta.raiz() / "Descargas";
    fs::create_directories(descargas);
    fs::create_directories(carpeta.raiz() / "config");
    std::ofstream(carpeta.raiz() / "config" / "user-dirs.dirs")
        << "XDG_DOWNLOAD_DIR=\"" << descargas.string() << "\"\n";
    servicio.pagina("/privado/sala-7f3a9/c/42", leer(fs::path(TIRK_FIXTURA) / "servicio.html"));
    servicio.adjunto("/privado/acta-4e7b.pdf", "%PDF-1.4 acta");
    servicio.arrancar();
    auto programa = std::make_unique<Programa>(carpeta);
    ASSERT_TRUE(servicio.esperar("lista", kArranque)) << programa->salida();
    const auto ejecutar = [&](const std::string& codigo) {
        servicio.ordenar({{"tipo", "ejecutar"}, {"codigo", codigo}});
    };
    const auto en_la_privada = [&](std::size_t desde) {
        const auto cargada = servicio.esperar("cargada", kArranque, desde);
        return cargada && (*cargada)["datos"]["direccion"].get<std::string>().find("sala-7f3a9") !=
                              std::string::npos;
    };

    auto antes = servicio.cuantos();
    ejecutar(std::string("location.href = '") + kRutaPrivada + "';");
    ASSERT_TRUE(en_la_privada(antes)) << programa->salida();
    ASSERT_TRUE(servicio.esperar("lista", kPlazo, antes));

    // From the private page: a download the web view saves itself, a managed one the service
    // refuses, and two windows asked for with the user's clicks (a page's own call without one
    // never reaches the program), both refused.
    ejecutar(R"(
        const a = document.createElement('a');
        a.href = '/privado/acta-4e7b.pdf?firma0c8d=1#FRAG5b1c';
        a.download = '';
        document.body.append(a);
        a.click();
        const ventanas = ['about:blank#token=FRAG5b1c', 'ftp://127.0.0.1/ajeno61f2?CLAVE9d2e#FRAG5b1c'];
        const capa = document.createElement('div');
        capa.style.cssText = 'position: fixed; inset: 0; z-index: 9; background: #f4f1ea';
        capa.addEventListener('click', () => {
            window.open(ventanas.shift());
            if (ventanas.length === 0) capa.remove();
        });
        document.body.append(capa);
        fetch('/informe', { method: 'POST', body: JSON.stringify({ tipo: 'capa', datos: null }) });
    )");
    servicio.ordenar({{"tipo", "invocar"},
                      {"comando", "tirk_descarga_iniciar"},
                      {"args",
                       {{"url", "http://127.0.0.1:27800/privado/no-hay/acta-4e7b?firma0c8d=1"},
                        {"nombre", "no-hay.pdf"},
                        {"archivo", "no-hay"}}}});
    ASSERT_TRUE(servicio.esperar("capa", kPlazo));
    const auto g = geometria_ventana("Tirk");
    ASSERT_TRUE(g);
    ASSERT_TRUE(xdotool({"mousemove", std::to_string((*g)[0] + (*g)[2] / 2),
                         std::to_string((*g)[1] + (*g)[3] / 2)}));
    ASSERT_TRUE(xdotool({"click", "1"}));
    EXPECT_TRUE(programa->esperar_linea("ventana nueva rechazada: about:", kPlazo));
    ASSERT_TRUE(xdotool({"click", "1"}));
    EXPECT_TRUE(programa->esperar_linea("ventana nueva rechazada: ftp://127.0.0.1", kPlazo));
    EXPECT_TRUE(
        programa->esperar_linea("descarga terminada → (en la carpeta de descargas)", kPlazo))
        << programa->salida();
    EXPECT_TRUE(programa->esperar_linea("HTTP 404 Not Found", kPlazo)) << programa->salida();
    EXPECT_TRUE(fs::exists(descargas / "acta-4e7b.pdf"));

    // Addresses the engine never loads, each sent by the page on the user's click: without one,
    // no document's navigation there reaches the filter.
    antes = servicio.cuantos();
    ejecutar(R"(
        const destinos = ['ftp://127.0.0.1/ajeno61f2?CLAVE9d2e#FRAG5b1c',
                          'mailto:correo5a0e@example.com?subject=CLAVE9d2e'];
        const capa = document.createElement('div');
        capa.style.cssText = 'position: fixed; inset: 0; z-index: 9; background: #f4f1ea';
        capa.addEventListener('click', () => {
            location.href = destinos.shift();
            if (destinos.length === 0) capa.remove();
        });
        document.body.append(capa);
        fetch('/informe', { method: 'POST', body: JSON.stringify({ tipo: 'capa', datos: null }) });
    )");
    ASSERT_TRUE(servicio.esperar("capa", kPlazo, antes));
    ASSERT_TRUE(xdotool({"click", "1"}));
    EXPECT_TRUE(programa->esperar_linea("navegación rechazada: ftp://127.0.0.1", kPlazo));
    ASSERT_TRUE(xdotool({"click", "1"}));
    EXPECT_TRUE(programa->esperar_linea("no se pudo abrir fuera mailto:", kPlazo))
        << programa->salida();

    // The top sent to an engine page the filter refuses: the page stays, and the refusal says
    // so. Sent to the blank one, which the filter lets in: the window goes back to the private
    // route, and says so.
    ejecutar("location.href = 'about:srcdoc';");
    EXPECT_TRUE(programa->esperar_linea("navegación rechazada: about:", kPlazo))
        << programa->salida();
    antes = servicio.cuantos();
    ejecutar("location.href = 'about:blank';");
    EXPECT_TRUE(programa->esperar_linea("una página del motor arriba", kPlazo))
        << programa->salida();
    ASSERT_TRUE(en_la_privada(antes)) << programa->salida();

    // A link that a second launch hands over.
    antes = servicio.cuantos();
    {
        Programa segundo(carpeta, {"tirk://t/acme/c/sala-7f3a9"}, "segundo");
        EXPECT_EQ(segundo.esperar_fin(kArranque), std::optional<int>(0)) << segundo.salida();
    }
    EXPECT_TRUE(servicio.esperar("navegar", kPlazo, antes));

    // The web process dies on the private route: the recovery brings the window back.
    antes = servicio.cuantos();
    const auto web = procesos_web(programa->pid());
    ASSERT_FALSE(web.empty());
    for (const pid_t p : web) kill(p, SIGKILL);
    ASSERT_TRUE(servicio.esperar("cargada", kArranque, antes)) << programa->salida();
    EXPECT_TRUE(programa->esperar_linea("ventana: falló el proceso", kPlazo));

    programa->senal(SIGTERM);
    EXPECT_TRUE(programa->esperar_fin(kPlazo));
    std::vector<fs::path> leidos;
    const std::string registro = todo_el_registro(carpeta.raiz(), leidos);
    // The program's own log file is among them, with the lines of this run.
    ASSERT_GE(leidos.size(), 3u) << registro;
    EXPECT_NE(registro.find("navegación rechazada: ftp://127.0.0.1"), std::string::npos);
    for (const auto& privado : kPrivados) {
        const auto i = registro.find(privado);
        EXPECT_EQ(i, std::string::npos)
            << privado << " en: "
            << registro.substr(registro.rfind('\n', i) + 1,
                               registro.find('\n', i) - registro.rfind('\n', i));
    }
}

}  // namespace
}  // namespace tirk::extremo
