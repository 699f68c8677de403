#pragma once

// The HTTP client library's process-wide set-up, shared by every part of the program that
// makes requests (downloads, the updater, crash reports). The library is loaded on first use.

#include <expected>
#include <string>

namespace tirk::sistema {

// Loads the library and sets it up, once per process, never undoing it; later calls answer the
// first outcome. A library without TLS counts as missing. The program calls the library by its
// own names from anywhere, and the first call loads it as this does; but a caller that wants to
// know why it is missing asks here. Its TLS library is set up first, without the clean-up it
// would otherwise run at exit: a transfer still running on another thread while the process
// ends would use what that clean-up freed, and crash after the program's own work was done. A
// library that set the TLS library up before (with its defaults) keeps that clean-up: whoever
// leaves transfers running at exit must not let the exit handlers run under them.
[[nodiscard]] std::expected<void, std::string> iniciar_biblioteca_http();

}  // namespace tirk::sistema
