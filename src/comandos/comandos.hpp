#pragma once

// The one entry of every page command. Each command is a row of the command table
// (contrato/comandos.hpp): its name, its mode and its window rule. The shell hands each granted
// call to `despachar_comando`, which finds the row by the exact name and runs the body that its
// subsystem registered: in place for a synchronous command, as a task of the async runtime for
// an asynchronous one. The body owns the call from then on: it reads its arguments in order,
// applies its window rule, does its work and answers once.
//
// Installing the dispatcher (run function):
//
//   armazon::Constructor().manejador_invocacion(despachar_comando_entrada) ...
//
// Registering a body (each subsystem, during setup, before its windows can call). The name is
// an `IdComando`: a name that is not a row of the table does not compile.
//
//   struct ArgsAbrir {
//       std::string id;
//   };
//   const Argumentos<ArgsAbrir> kArgsAbrir{{"id", &ArgsAbrir::id}};  // comandos/argumentos.hpp
//
//   void abrir(armazon::Invocacion inv) {
//       auto args = kArgsAbrir.leer(inv);
//       if (!args) return;
//       if (ventana_rechazada(inv)) return;
//       ...
//       inv.respondedor().resolver(nullptr);
//   }
//
//   const CuerpoNombrado cuerpos[] = {{"tirk_acceso_abrir", abrir}};
//   registrar_comandos(app, cuerpos);
//
//   registrar_comando_asincrono(app, "tirk_recargar",
//       [](armazon::Invocacion inv) -> boost::asio::awaitable<void> { ... co_return; });
//
// A command of the table whose body nobody registered answers "no_disponible".

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contrato/comandos.hpp"
#include "plataforma/armazon/app.hpp"
#include "plataforma/armazon/invocacion.hpp"

namespace tirk {

// A synchronous body runs inside the dispatcher's call; for an asynchronous command it runs
// as a plain task of the async runtime. A coroutine body is started on the async runtime and
// may wait there (timers, the blocking pool); only asynchronous commands take one.
using CuerpoComando = std::function<void(armazon::Invocacion)>;
using CuerpoAsincrono = std::function<boost::asio::awaitable<void>(armazon::Invocacion)>;

// Gives a command its body, once. Fails (with a text for the caller's log) for a command that
// has a body already, an empty body, or a coroutine for a synchronous command; a name outside
// the table does not compile.
armazon::Hecho registrar_comando(const armazon::App& app, IdComando id, CuerpoComando cuerpo);
armazon::Hecho registrar_comando_asincrono(const armazon::App& app, IdComando id,
                                           CuerpoAsincrono cuerpo);

// A body with the command it serves. An aggregate, not a std::pair: its name is checked where
// the array is written, which a pair's forwarding constructor would defer past compile time.
template <class Cuerpo>
struct ParComando {
    IdComando id;
    Cuerpo cuerpo;
};
using CuerpoNombrado = ParComando<CuerpoComando>;
using CorrutinaNombrada = ParComando<CuerpoAsincrono>;

// A subsystem's bodies from one array, in order; the first failure stops it.
template <class Cuerpo>
using CuerposNombrados = std::span<const ParComando<Cuerpo>>;
armazon::Hecho registrar_comandos(const armazon::App& app, CuerposNombrados<CuerpoComando> cuerpos);
armazon::Hecho registrar_comandos_asincronos(const armazon::App& app,
                                             CuerposNombrados<CuerpoAsincrono> cuerpos);

// The commands of the table that still have no body, in table order.
[[nodiscard]] std::vector<std::string_view> comandos_sin_cuerpo(const armazon::App& app);

// True when the name is a command of the table: the command now owns the answer (a command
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
