#pragma once

// The one entry of every page command. The shell hands each granted call to
// `despachar_comando`, which finds the command by its exact name and runs the body that its
// subsystem registered: in place for a synchronous command, as a task of the async runtime for
// an asynchronous one. The body owns the call from then on: it reads its arguments in order,
// applies its window rule, does its work and answers once.
//
// Installing the dispatcher (run function):
//
//   armazon::Constructor().manejador_invocacion(despachar_comando_entrada) ...
//
// Registering a body (each subsystem, during setup, before its windows can call):
//
//   struct ArgsAbrir {
//       std::string id;
//   };
//   const Argumentos<ArgsAbrir> kArgsAbrir{{"id", &ArgsAbrir::id}};  // comandos/argumentos.hpp
//
//   void abrir(armazon::Invocacion inv) {
//       auto args = kArgsAbrir.leer(inv);
//       if (!args) return;
//       if (auto no = comprobar_ventana_del_comando(inv.comando(), inv.etiqueta_ventana())) {
//           inv.respondedor().rechazar(std::string(*no));
//           return;
//       }
//       ...
//       inv.respondedor().resolver(nullptr);
//   }
//
//   const std::pair<std::string_view, CuerpoComando> cuerpos[] = {{"tirk_acceso_abrir", abrir}};
//   registrar_comandos(app, cuerpos);
//
//   registrar_comando_asincrono(app, "tirk_recargar",
//       [](armazon::Invocacion inv) -> boost::asio::awaitable<void> { ... co_return; });
//
// A command of the list whose body nobody registered answers "no_disponible".

#include <array>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/invocacion.hpp"

namespace tirk {

inline constexpr std::size_t kTotalComandos = 79;

enum class ModoComando { Sincrono, Asincrono };

// The command list, in byte order of the names, with the mode of each.
struct Comando {
    std::string_view nombre;
    ModoComando modo;
};
[[nodiscard]] const std::array<Comando, kTotalComandos>& lista_comandos();

// The position of a name in the list: only the whole name, byte for byte.
[[nodiscard]] std::optional<std::size_t> indice_comando(std::string_view nombre) noexcept;

// A synchronous body runs inside the dispatcher's call; for an asynchronous command it runs
// as a plain task of the async runtime. A coroutine body is started on the async runtime and
// may wait there (timers, the blocking pool); only asynchronous commands take one.
using CuerpoComando = std::function<void(armazon::Invocacion)>;
using CuerpoAsincrono = std::function<boost::asio::awaitable<void>(armazon::Invocacion)>;

// Gives a command its body, once. Fails (with a text for the caller's log) for a name outside
// the list, a command that has a body already, or a coroutine for a synchronous command.
armazon::Hecho registrar_comando(const armazon::App& app, std::string_view nombre,
                                 CuerpoComando cuerpo);
armazon::Hecho registrar_comando_asincrono(const armazon::App& app, std::string_view nombre,
                                           CuerpoAsincrono cuerpo);

// A family's bodies from one table of names, in order; the first failure stops it.
template <class Cuerpo>
using CuerposNombrados = std::span<const std::pair<std::string_view, Cuerpo>>;
armazon::Hecho registrar_comandos(const armazon::App& app, CuerposNombrados<CuerpoComando> cuerpos);
armazon::Hecho registrar_comandos_asincronos(const armazon::App& app,
                                             CuerposNombrados<CuerpoAsincrono> cuerpos);

// The commands of the list that still have no body, in list order.
[[nodiscard]] std::vector<std::string_view> comandos_sin_cuerpo(const armazon::App& app);

// True when the name is a command of the list: the command now owns the answer (a command
// without a body has been answered "no_disponible"). False otherwise: the call is dropped
// unanswered, and the shell refuses it with its "not found" text.
bool despachar_comando(armazon::Invocacion invocacion);

// The invoke handler given to the shell.
bool despachar_comando_entrada(armazon::Invocacion invocacion);

// Registers the bodies of the commands that the dispatcher's own module carries out: version,
// heartbeat and channel; window actions; external links. Called once by the setup sequence;
// the error names the first command that could not be registered.
armazon::Hecho registrar_comandos_propios(const armazon::App& app);

}  // namespace tirk
