#include "variante/variante.hpp"

namespace tirk::variante {

// The end-to-end tests' build: the service is a fixture page on the loopback interface, and
// nothing reaches the real service, not even the updater.
const Variante& actual() {
    static constexpr Variante v{
        .nombre = "prod",
        .origen_web = "http://127.0.0.1:27800",
        .identificador = "chat.tirk.cliente.pruebas",
        .clsid_activador = "2F6A9C13-84D7-4E25-B1C8-5A03E7D9F614",
        .direccion_actualizaciones = "https://127.0.0.1:27801/desktop/macos/latest.json",
        .ganchos_prueba = true,
        // The key that signed tests/e2e/fixtura/actualizacion (a small program that prints its
        // version, with the release's trusted comment); its secret half was not kept.
        .clave_actualizador =
            "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNkQyOEMwNDcxREMzMjYwNgpSV1FHSnNN"
            "ZFI4QW9iYUNlUWFLdVM4ajZUNE5KMDRXblNsaHo5UEV2VmZSZnJIQ1NtSklDeHpSawo=",
    };
    return v;
}

}  // namespace tirk::variante
