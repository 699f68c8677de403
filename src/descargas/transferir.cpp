/*
 * Tries the transfer in a separate process and falls back to this one only if that process never
 * started, so the two never both fetch the same request.
 */
#include "descargas/transferir.hpp"

#include <utility>

#include "comun/log.hpp"
#include "descargas/compartido.hpp"
#include "descargas/transferencia_aparte.hpp"

namespace tirk {

ResultadoTransferencia transferir_archivo(const std::function<std::filesystem::path()>& ayudante,
                                          const ClienteHttp& cliente, std::string_view etiqueta,
                                          const std::string& url,
                                          const std::filesystem::path& parcial,
                                          const std::filesystem::path& destino,
                                          const EscuchaTransferencia& escucha) {
    // Calling an empty std::function would throw, so it is tested first.
    if (ayudante) {
        if (const auto programa = ayudante(); !programa.empty()) {
            auto aparte =
                transferir_aparte(programa, cliente, etiqueta, url, parcial, destino, escucha);
            // A failed or cancelled outcome is also a value here and is final: a 404 reported by
            // the other process is not fetched again below. Only the error side, returned before
            // any request is sent or callback run, falls through.
            if (aparte) return std::move(*aparte);
            log::warn(kObjetivoDescargasGestor,
                      "la transferencia no pudo empezar aparte ({}): se hace aquí", aparte.error());
        }
    }
    return transferir_aqui(cliente, etiqueta, url, parcial, destino, escucha);
}

}  // namespace tirk
