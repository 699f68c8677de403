/*
 * Rebuilds the taskbar's jump list from the rows of the model. The caller's thread builds the
 * title, the task and the entries, and stops early when the rows' key equals the stored one. A
 * thread of its own then does the writing, where a mutex and a generation number let the newest
 * rows win. The key is stored before the write, so each failure has to empty it again.
 */
#include <array>
#include <utility>

#include "acceso/acceso.hpp"
#include "acceso/reglas.hpp"
#include "comun/hilos.hpp"
#include "comun/idioma.hpp"
#include "comun/log.hpp"
#include "plataforma/sistema/sistema.hpp"

namespace tirk::acceso {

namespace {

constexpr std::size_t kMaximoEntradas = 9;
// Indexed by the language number, so the order of the texts must follow that numbering.
constexpr std::array<std::string_view, kNumeroIdiomas> kTituloAccesoPorDefecto = {
    "Acceso rápido", "Quick access", "Acesso rápido", "Accès rapide", "Schnellzugriff"};

std::string_view titulo_acceso_por_defecto(std::uint8_t idioma) {
    return kTituloAccesoPorDefecto[idioma < kNumeroIdiomas ? idioma : kIdiomaEspanol];
}

// Empties the key so that the next rebuild writes again, even for the same rows.
void olvidar_clave(EstadoAcceso& estado) {
    if (auto g = estado.ultima_clave_lista_saltos.bloquear()) g->valor().reset();
}

// Asks for the number of slots first and then drops rows from the end: with 9 rows and 5 slots,
// the first 5 are confirmed.
std::expected<void, std::string> escribir(sistema::ListaSaltos& lista,
                                          sistema::ListaSaltosNueva trabajo) {
    auto huecos = lista.comenzar();
    if (!huecos) return std::unexpected(huecos.error());
    // The taskbar always gets at least one row.
    const std::size_t caben = std::max<std::size_t>(*huecos, 1);
    if (trabajo.entradas.size() > caben) trabajo.entradas.resize(caben);
    return lista.confirmar(trabajo);
}

}  // namespace

void rehacer_lista_saltos(const armazon::App& app) {
    auto& estado = app.estado<EstadoAcceso>();
    const auto& sistema = app.sistema();
    auto lista = sistema ? sistema->lista_saltos : nullptr;
    if (!lista) return;

    Estado modelo;
    if (auto g = estado.modelo.bloquear()) modelo = **g;
    Textos textos;
    if (auto g = estado.modelo.bloquear()) textos = (*g)->textos;

    sistema::ListaSaltosNueva trabajo;
    trabajo.titulo_categoria = textos.nombre.empty()
                                   ? std::string(titulo_acceso_por_defecto(idioma_del_sistema()))
                                   : textos.nombre;
    trabajo.tarea.titulo = textos_bandeja(idioma_del_sistema()).texto_abrir;

    // Covers all the rows, so a change to one past the ninth also causes a write.
    auto clave = clave_lista_saltos(modelo.items);
    std::uint64_t generacion = 0;
    {
        // Comparing and storing under one lock lets two simultaneous calls with the same rows
        // start a single write.
        auto g = estado.ultima_clave_lista_saltos.bloquear();
        if (g) {
            if (**g == clave) return;
            **g = std::move(clave);
        }
        // Numbered while the key is held, so that the numbers follow the keys' order.
        generacion = ++estado.generacion_lista_saltos;
    }

    for (std::size_t i = 0; i < modelo.items.size() && i < kMaximoEntradas; ++i) {
        const auto& f = modelo.items[i];
        trabajo.entradas.push_back(
            {f.nombre + " \u00b7 " + f.org, "tirk://acceso-rapido/" + f.org + "/" + f.canal});
    }

    auto hilo = lanzar_hilo(
        "tirk-saltos", [app, lista, generacion, trabajo = std::move(trabajo)]() mutable {
            auto& e = app.estado<EstadoAcceso>();
            // The number is checked after the mutex is taken. If 4 and 5 race and 5 writes first,
            // 4 then sees 5 and gives up; checked earlier, 4 could pass and still write last.
            std::scoped_lock turno(e.escritura_lista_saltos);
            // A later rebuild is waiting for its turn with newer rows.
            if (generacion != e.generacion_lista_saltos.load()) return;
            if (auto r = escribir(*lista, std::move(trabajo)); !r) {
                log::warn(kObjetivo, "acceso rápido: la lista de saltos no se pudo rehacer: {}",
                          r.error());
                olvidar_clave(app.estado<EstadoAcceso>());
            }
        });
    if (hilo) {
        hilo->soltar();
    } else {
        log::warn(kObjetivo, "acceso rápido: la lista de saltos no se pudo rehacer: {}",
                  hilo.error());
        // The key is already stored although nothing was written; left there, it would make the
        // next call with these rows return early.
        olvidar_clave(estado);
    }
}

}  // namespace tirk::acceso
