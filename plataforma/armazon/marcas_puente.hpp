#pragma once

// The words both ends of a page bridge use: on GTK, the web process extension (which hands the
// marks on to its page script) and the view's side; the argument reader of invocacion.cpp.
// Written here only.

namespace tirk::marcas {

// The property of the top frame's window that holds the page's API.
inline constexpr const char* kApi = "__ARMAZON__";

// The script message channel the view registers in the content manager of each of the program's
// own windows with a bridge, and of no other web view: the web process gives a top document the
// bridge only where its page has it, as the engine tells it whatever process the page is in. A
// window a page opened has a manager of its own, without it; what a page can change of itself
// (its opener, its name) says nothing here. Nothing listens on it: what a document posts there
// reaches nobody.
inline constexpr const char* kCanalPuente = "armazonPuente";

// User messages. From the page: a call (its reply is the answer), and the greeting of each new
// top document. From the view: an event.
inline constexpr const char* kLlamada = "armazon:llamada";
inline constexpr const char* kSaludo = "armazon:saludo";
inline constexpr const char* kEvento = "armazon:evento";

// Parameters: a call is (document number, address, origin, command, arguments, headers)
// "(tsssss)"; a greeting (document number, address) "(ts)"; an event (document number, JSON
// text) "(ts)"; an answer (text) "s".
inline constexpr const char* kFormaLlamada = "(tsssss)";
inline constexpr const char* kFormaSaludo = "(ts)";
inline constexpr const char* kFormaEvento = "(ts)";
inline constexpr const char* kFormaRespuesta = "s";

// The refusal of a call from a document that is no longer the window's page.
inline constexpr const char* kDocumentoAjeno = "the calling document is not the window's page";

// The first character of argument text that carries a raw body rather than JSON, and of an
// answer: JSON, bytes in base64, or an error text.
inline constexpr char kCuerpo = 'b';
inline constexpr char kJson = 'j';
inline constexpr char kBytes = 'b';
inline constexpr char kError = 'e';

}  // namespace tirk::marcas
