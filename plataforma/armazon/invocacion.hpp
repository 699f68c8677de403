#pragma once

// One call from a page to a named native command, and the channel that answers it. The shell
// has already checked the call against the grants when the program's invoke handler sees it.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "plataforma/armazon/tipos.hpp"

namespace tirk::armazon {

class App;
class Ventana;

// Request headers, which every call carries, whatever its payload. Names are compared without
// case.
class Cabeceras {
  public:
    Cabeceras() = default;
    void poner(std::string nombre, std::vector<std::uint8_t> valor);
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> obtener(std::string_view nombre) const;
    [[nodiscard]] const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& todas()
        const {
        return lista_;
    }

  private:
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> lista_;
};

struct CuerpoCrudo {
    std::vector<std::uint8_t> bytes;
};

// The payload: a JSON object of named arguments, or a raw byte body.
using Carga = std::variant<Json, CuerpoCrudo>;

// What goes back to the page: a JSON value (with its keys sorted, or in the order given),
// raw bytes (resolved as an ArrayBuffer), or an error text (the promise is rejected with it
// as a JSON string).
struct ErrorRespuesta {
    std::string texto;
};
using Respuesta = std::variant<Json, std::vector<std::uint8_t>, ErrorRespuesta, JsonOrdenado>;

// Where an answer goes. A back end gives one per call; it may be called on any thread, once.
using SumideroRespuesta = std::function<void(Respuesta)>;

// The answer channel. Copies share one state: the first answer through any copy wins, later
// ones are refused (they return false) and never reach the page. A channel dropped without an
// answer leaves the page's promise pending (the shell's restart ends the process that way).
class Respondedor {
  public:
    Respondedor() = default;
    explicit Respondedor(SumideroRespuesta sumidero);

    bool resolver(Json valor);
    bool resolver_ordenado(JsonOrdenado valor);
    bool resolver_bytes(std::vector<std::uint8_t> bytes);
    bool rechazar(std::string texto);
    bool responder(Respuesta respuesta);
    [[nodiscard]] bool respondido() const;

  private:
    struct Estado {
        std::atomic<bool> hecho{false};
        SumideroRespuesta sumidero;
    };
    std::shared_ptr<Estado> estado_;
};

namespace detalle {
struct Nucleo;
}

class Invocacion {
  public:
    Invocacion(std::string comando, Carga carga, std::string ventana, std::string webview,
               std::string direccion, Respondedor respondedor, Cabeceras cabeceras = {});

    [[nodiscard]] const std::string& comando() const { return comando_; }
    [[nodiscard]] const Carga& carga() const { return carga_; }
    [[nodiscard]] Carga& carga() { return carga_; }
    // The request headers the page sent with the call, with JSON arguments as with a raw body.
    [[nodiscard]] const Cabeceras& cabeceras() const { return cabeceras_; }
    // Label of the calling window and of its web view (the same text for a web-view window).
    [[nodiscard]] const std::string& etiqueta_ventana() const { return ventana_; }
    [[nodiscard]] const std::string& etiqueta_webview() const { return webview_; }
    // Address of the top-level page that called.
    [[nodiscard]] const std::string& direccion() const { return direccion_; }
    [[nodiscard]] Respondedor& respondedor() { return respondedor_; }

    // The application, and the calling window ("current webview is not a WebviewWindow" when
    // the caller is no window's own web view, or the window is gone).
    [[nodiscard]] App app() const;
    [[nodiscard]] Res<Ventana> ventana() const;

    // Argument readers. They fail with the shell's text
    // "invalid args `{key}` for command `{command}`: {reason}", the reason being
    // "command {} expected a value for key {} but the IPC call used a bytes payload",
    // "command {} missing required key {}", or "invalid type: ..." / "invalid value: ...".
    // An optional argument that is absent or null is none.
    [[nodiscard]] Res<std::string> texto(std::string_view clave) const;
    [[nodiscard]] Res<std::optional<std::string>> texto_opcional(std::string_view clave) const;
    [[nodiscard]] Res<bool> booleano(std::string_view clave) const;
    [[nodiscard]] Res<std::optional<bool>> booleano_opcional(std::string_view clave) const;
    [[nodiscard]] Res<double> numero(std::string_view clave) const;
    [[nodiscard]] Res<std::optional<double>> numero_opcional(std::string_view clave) const;
    [[nodiscard]] Res<std::int64_t> entero(std::string_view clave) const;
    [[nodiscard]] Res<std::optional<std::int64_t>> entero_opcional(std::string_view clave) const;
    [[nodiscard]] Res<std::uint64_t> sin_signo(std::string_view clave) const;
    [[nodiscard]] Res<std::optional<std::uint64_t>> sin_signo_opcional(
        std::string_view clave) const;
    [[nodiscard]] Res<std::uint32_t> sin_signo_32(std::string_view clave) const;
    [[nodiscard]] Res<std::optional<std::uint32_t>> sin_signo_32_opcional(
        std::string_view clave) const;
    [[nodiscard]] Res<std::vector<std::string>> lista_textos(std::string_view clave) const;
    [[nodiscard]] Res<std::optional<std::vector<std::string>>> lista_textos_opcional(
        std::string_view clave) const;
    // Any value, null included, taken whole.
    [[nodiscard]] Res<Json> json(std::string_view clave) const;
    [[nodiscard]] Res<std::optional<Json>> json_opcional(std::string_view clave) const;

    // The raw body, when the call carried one.
    [[nodiscard]] const CuerpoCrudo* cuerpo_crudo() const;

    // Set by the shell before the handler runs.
    void enlazar(std::shared_ptr<detalle::Nucleo> nucleo, IdVentana id);
    [[nodiscard]] IdVentana id_ventana() const { return id_ventana_; }

  private:
    std::string comando_;
    Carga carga_;
    Cabeceras cabeceras_;
    std::string ventana_;
    std::string webview_;
    std::string direccion_;
    Respondedor respondedor_;
    std::shared_ptr<detalle::Nucleo> nucleo_;
    IdVentana id_ventana_ = 0;
};

// The program's single invoke handler: false means "not a command of mine", and the shell
// then rejects the call with "Command {} not found".
using ManejadorInvocacion = std::function<bool(Invocacion)>;

}  // namespace tirk::armazon
