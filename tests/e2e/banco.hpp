#pragma once

// What the end-to-end cases share: the fixture service on the test variant's origin, a
// program started in a folder of its own, its log, and screenshots of the display.

#include <httplib.h>
#include <sys/types.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tirk::extremo {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The test variant's web origin, where the fixture service listens.
inline constexpr const char* kAnfitrion = "127.0.0.1";
inline constexpr int kPuerto = 27800;

// The fixture service: the page at "/" and what it reports back. It listens on the origin that
// the test variant carries, so only one runs at a time.
class Servicio {
  public:
    Servicio(std::string anfitrion, int puerto);
    ~Servicio();
    Servicio(const Servicio&) = delete;
    Servicio& operator=(const Servicio&) = delete;

    void arrancar();
    void parar();
    void pagina(const std::string& ruta, std::string html);
    // A file the web view saves rather than shows.
    void adjunto(const std::string& ruta, std::string contenido);

    // The first report of this kind after `desde` (an index into the report list), within
    // `plazo`.
    std::optional<Json> esperar(const std::string& tipo, std::chrono::milliseconds plazo,
                                std::size_t desde = 0);
    // The first report of any of these kinds.
    std::optional<Json> esperar(const std::vector<std::string>& tipos,
                                std::chrono::milliseconds plazo, std::size_t desde = 0);
    [[nodiscard]] std::vector<Json> informes() const;
    [[nodiscard]] std::size_t cuantos() const;
    // An order for the page at "/", or for the page that polls for `para`.
    void ordenar(Json orden, const std::string& para = {});
    // When set, the page keeps the loading layer until it gets the order "lista".
    void retener_lista(bool si);
    // How many times the page at "/" was asked for, probes included.
    [[nodiscard]] int pedidas_raiz() const;

  private:
    std::string anfitrion_;
    int puerto_;
    httplib::Server servidor_;
    std::thread hilo_;
    mutable std::mutex cerrojo_;
    std::condition_variable cambio_;
    std::vector<Json> informes_;
    std::map<std::string, std::vector<Json>> ordenes_;
    int pedidas_raiz_ = 0;
    bool retener_lista_ = false;
    bool en_marcha_ = false;
};

// Debian's openbox managing the display's windows while the object lives, so that windows get
// the keyboard focus the way they do on a desktop. Made once openbox has claimed the screen.
class Gestor {
  public:
    Gestor();
    ~Gestor();
    Gestor(const Gestor&) = delete;
    Gestor& operator=(const Gestor&) = delete;

  private:
    pid_t pid_ = -1;
};

// A folder of its own for one case, with the XDG folders and TMPDIR the program is given.
class Carpeta {
  public:
    Carpeta();
    ~Carpeta();
    [[nodiscard]] const std::filesystem::path& raiz() const { return raiz_; }

  private:
    std::filesystem::path raiz_;
};

// One run of the test variant of the program: the build's executable, or a copy of it.
class Programa {
  public:
    Programa(const Carpeta& carpeta, std::vector<std::string> argumentos = {},
             std::string nombre = "programa", std::filesystem::path ejecutable = {});
    ~Programa();
    Programa(const Programa&) = delete;
    Programa& operator=(const Programa&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    // Standard output and error together.
    [[nodiscard]] std::string salida() const;
    // True once a line of the output holds `texto`, within `plazo`.
    bool esperar_linea(const std::string& texto, std::chrono::milliseconds plazo) const;
    // The exit code, or nullopt while it runs after `plazo`; a death by signal is 128 + signal.
    std::optional<int> esperar_fin(std::chrono::milliseconds plazo);
    void senal(int numero) const;

  private:
    pid_t pid_ = -1;
    std::filesystem::path salida_;
    std::optional<int> fin_;
};

// Whether `condicion` holds within `plazo`, looked at every 100 ms.
bool esperar(const std::function<bool()>& condicion, std::chrono::milliseconds plazo);

// The program's web processes: children of `padre` whose command is WebKit's web process.
[[nodiscard]] std::vector<pid_t> procesos_web(pid_t padre);

// A screenshot of the whole display, as raw RGB.
struct Captura {
    int ancho = 0;
    int alto = 0;
    std::vector<unsigned char> rgb;
    [[nodiscard]] std::array<int, 3> pixel(int x, int y) const;
    [[nodiscard]] bool uniforme() const;
};
std::optional<Captura> capturar(const std::filesystem::path& png);

// The visible X windows whose name is `titulo`.
struct VentanaX {
    std::string id;
    int x = 0, y = 0, ancho = 0, alto = 0;
};
std::vector<VentanaX> ventanas_x(const std::string& titulo);
// Geometry of the largest of them: x, y, width, height.
std::optional<std::array<int, 4>> geometria_ventana(const std::string& titulo);
// The client windows the window manager stacks, bottom first (_NET_CLIENT_LIST_STACKING).
std::vector<unsigned long> pila_del_gestor();
// One property of an X window as xprop prints it ("NAME(TYPE) = value"), empty when unreadable.
std::string propiedad_x(unsigned long id, const std::string& nombre);
// The visible X windows whose _NET_WM_WINDOW_TYPE is `tipo` ("_NET_WM_WINDOW_TYPE_POPUP_MENU").
std::vector<std::string> ventanas_de_tipo(const std::string& tipo);
// Runs xdotool with these arguments; true when it succeeded.
bool xdotool(const std::vector<std::string>& argumentos);

}  // namespace tirk::extremo
