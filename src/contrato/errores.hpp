/*
 * Gives the refusals of the page commands one shared spelling, so a handler passes a constant
 * rather than a literal of its own. The constants are views over string literals, which live as
 * long as the program, so a helper can hand one back by value and the text is copied only when the
 * command rejects. The download commands work that way, while validar_ruta_chat returns its code
 * as an error for its caller to handle.
 */
#pragma once

// The error codes a page command answers, as the pages compare them, byte for byte. A command
// that answers a shell's or the system's text passes that text on instead.

#include <string_view>

namespace tirk::error_pagina {

// Whose command it is.
inline constexpr std::string_view kComandoDesconocido = "comando_desconocido";
inline constexpr std::string_view kNoDisponible = "no_disponible";
inline constexpr std::string_view kVentanaNoValida = "ventana_no_valida";
inline constexpr std::string_view kNoEsElVisor = "no_es_el_visor";
inline constexpr std::string_view kNoEsElPanel = "no_es_el_panel";
inline constexpr std::string_view kNoEsLaPrincipal = "no_es_la_principal";
inline constexpr std::string_view kNoEsLaVentanita = "no_es_la_ventanita";
inline constexpr std::string_view kSinVentana = "sin_ventana";
inline constexpr std::string_view kVentanaNoPermitida = "ventana_no_permitida";

// What the arguments say.
inline constexpr std::string_view kFormaInvalida = "forma_invalida";
// The part after the colon names what is malformed. The whole text differs from "forma_invalida",
// so an equality test against the plain code does not match it.
inline constexpr std::string_view kFormaResultados = "forma_invalida:resultados";
inline constexpr std::string_view kFormaId = "forma_invalida:id";
inline constexpr std::string_view kDemasiados = "demasiados";
// Starting a download answers this for a bad thumbnail address as well as for a bad main one.
inline constexpr std::string_view kUrlNoValida = "url_no_valida";
inline constexpr std::string_view kArchivoNoValido = "archivo_no_valido";
// One code stands for each rule validar_ruta_chat checks: "/t/../x" and a route of 513 bytes get
// the same answer.
inline constexpr std::string_view kDestinoNoValido = "destino_no_valido";
inline constexpr std::string_view kAccionDesconocida = "accion_desconocida";
inline constexpr std::string_view kMotivoDesconocido = "motivo_desconocido";
inline constexpr std::string_view kLlamadaNoValida = "llamada_no_valida";
inline constexpr std::string_view kMensajeNoValido = "mensaje_no_valido";
inline constexpr std::string_view kMensajeGrande = "mensaje_grande";
inline constexpr std::string_view kSinDestino = "sin_destino";
inline constexpr std::string_view kActivaInvalida = "activa_invalida";
inline constexpr std::string_view kNoEsta = "no_esta";
inline constexpr std::string_view kNoFijado = "no_fijado";
inline constexpr std::string_view kTokenInvalido = "token_invalido";

// What the program could not do.
inline constexpr std::string_view kOcupada = "ocupada";
inline constexpr std::string_view kNoSeGuardo = "no_se_guardo";
inline constexpr std::string_view kAjustesBloqueados = "ajustes_bloqueados";
// Covers opening and showing a finished download alike, and also the case where the opener plug-in
// is absent.
inline constexpr std::string_view kNoSeAbrio = "no_se_abrio";
inline constexpr std::string_view kSinMenu = "sin_menu";
inline constexpr std::string_view kMenuBloqueado = "menu_bloqueado";
inline constexpr std::string_view kMenuNoConstruido = "menu_no_construido";
inline constexpr std::string_view kMenuNoPuesto = "menu_no_puesto";
inline constexpr std::string_view kBloqueado = "bloqueado";
inline constexpr std::string_view kNoSePudoLeer = "no_se_pudo_leer";

// Downloads.
inline constexpr std::string_view kListaBloqueada = "lista_bloqueada";
inline constexpr std::string_view kNoEncontrada = "no_encontrada";
inline constexpr std::string_view kNoExiste = "no_existe";

// Start at login, the taskbar badge and the uploads entry.
inline constexpr std::string_view kNoSeLeyo = "no_se_leyo";
inline constexpr std::string_view kNoSeCambio = "no_se_cambio";
inline constexpr std::string_view kTotalNoValido = "total_no_valido";
inline constexpr std::string_view kPorcentajeInvalido = "porcentaje_invalido";
inline constexpr std::string_view kActivasInvalidas = "activas_invalidas";
inline constexpr std::string_view kTextoVacio = "texto_vacio";
inline constexpr std::string_view kBandejaBloqueada = "bandeja_bloqueada";

// Notifications.
inline constexpr std::string_view kSoloLaPrincipal = "solo_la_principal";
inline constexpr std::string_view kTextosNoValidos = "textos_no_validos";
inline constexpr std::string_view kSinCola = "sin_cola";
inline constexpr std::string_view kIdNoValido = "id_no_valido";
// Download commands use this too, for instance when a retry names an entry that is still queued.
inline constexpr std::string_view kEstadoNoValido = "estado_no_valido";
inline constexpr std::string_view kConversacionNoValida = "conversacion_no_valida";

}  // namespace tirk::error_pagina
