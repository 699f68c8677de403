/*
 * Holds up the end-to-end cases: a local HTTP service that records posted reports and hands out
 * queued orders, a window manager, a throwaway folder tree, the program as a child process, and
 * helpers that ask the X server through command-line tools. A Carpeta comes first and must outlive
 * its Programa, whose XDG folders and log lie inside it. Handlers run on the HTTP library's
 * threads, so the reports, orders and root-page state they share with the test's thread sit behind
 * one mutex. Waiting for a report uses a condition variable; the other waits poll against a
 * steady-clock deadline.
 */
#include "tests/e2e/banco.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tirk::extremo {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, the same as an empty one. procesos_web
// leans on this when a process ends between the listing of /proc and the read.
std::string leer(const fs::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs a command of ours with no shell in between and gives its standard output.
std::optional<std::string> ejecutar(const std::vector<std::string>& argv) {
    int tubo[2];
    if (pipe(tubo) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        // Standard error is left alone, so a tool's complaints show in the test's own output.
        dup2(tubo[1], STDOUT_FILENO);
        close(tubo[0]);
        close(tubo[1]);
        std::vector<char*> a;
        for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        execvp(a[0], a.data());
        // _exit, not exit: the child must not run the test's exit handlers or flush its copied
        // stdio buffers. 127 then reaches the parent as a failure.
        _exit(127);
    }
    // The parent's copy of the write end has to go before reading: while it is open, read would
    // not see the end of the output and the loop would hang.
    close(tubo[1]);
    std::string salida;
    char b[4096];
    ssize_t n;
    while ((n = read(tubo[0], b, sizeof b)) > 0) salida.append(b, static_cast<std::size_t>(n));
    close(tubo[0]);
    int estado = 0;
    // Reaped after the pipe is drained. The other way round, a command with more output than the
    // pipe holds would block in its write while we block here.
    waitpid(pid, &estado, 0);
    // A signal or a non-zero status gives nullopt, whatever was printed; a command that succeeds
    // in silence gives an engaged, empty string.
    if (!WIFEXITED(estado) || WEXITSTATUS(estado) != 0) return std::nullopt;
    return salida;
}

// Anything on the machine may hold the fixed port for a while: a client connection that was
// given it as its own keeps it for a minute after closing (TIME-WAIT), and another run of these
// cases holds it while it runs.
constexpr auto kEsperaPuerto = 90s;

}  // namespace

// --- Servicio ---

Servicio::Servicio(std::string anfitrion, int puerto)
    : anfitrion_(std::move(anfitrion)), puerto_(puerto) {
    servidor_.set_socket_options([](socket_t s) {
        // The port is ours alone: with the library's SO_REUSEPORT a second fixture on it would
        // bind as well and take half of the connections.
        const int si = 1;
        // On Linux this lets the bind pass over old connections of the port in TIME-WAIT, but it
        // still fails while another socket listens there.
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &si, sizeof(si));
        // Every accepted connection inherits a zero linger, so that its close is a reset. The
        // library shuts a connection down (its data, then FIN) before it closes it; without the
        // reset, a web view that keeps its side open would leave the server's side on the port
        // in FIN-WAIT-2 for up to a minute after the fixture has gone.
        const linger cero{1, 0};
        setsockopt(s, SOL_SOCKET, SO_LINGER, &cero, sizeof(cero));
    });
    servidor_.Get("/", [this](const httplib::Request&, httplib::Response& r) {
        bool retener = false;
        {
            // The lock covers just the count and a copy of the flag; the page is read from disk
            // outside it, so other handlers need not wait.
            std::lock_guard l(cerrojo_);
            ++pedidas_raiz_;
            retener = retener_lista_;
        }
        std::string html = leer(fs::path(TIRK_FIXTURA) / "servicio.html");
        if (retener) {
            const std::string marca = "/*ESPERAR_LISTA*/false";
            if (const auto i = html.find(marca); i != std::string::npos)
                html.replace(i, marca.size(), "true");
        }
        // Without no-store a reload could come from the web view's cache, with the old flag and
        // without being counted.
        r.set_header("Cache-Control", "no-store");
        r.set_content(html, "text/html; charset=utf-8");
    });
    servidor_.Post("/informe", [this](const httplib::Request& q, httplib::Response& r) {
        // With exceptions off, a body that is not JSON comes back as a discarded value: it is not
        // recorded, yet the sender still gets its 204.
        auto j = Json::parse(q.body, nullptr, false);
        if (!j.is_discarded()) {
            std::lock_guard l(cerrojo_);
            // Reports are appended and not removed, so an index stays valid: a count taken before
            // an action marks where its reports begin.
            informes_.push_back(std::move(j));
        }
        cambio_.notify_all();
        r.status = 204;
    });
    servidor_.Get("/orden", [this](const httplib::Request& q, httplib::Response& r) {
        Json lista = Json::array();
        {
            std::lock_guard l(cerrojo_);
            // Taking the orders empties the queue under the same lock, so each order is delivered
            // once and in the order it was given. Queues are separate by name: one reader does not
            // take another's orders.
            auto& ordenes = ordenes_[q.get_param_value("para")];
            for (auto& o : ordenes) lista.push_back(std::move(o));
            ordenes.clear();
        }
        r.set_header("Cache-Control", "no-store");
        r.set_content(lista.dump(), "application/json");
    });
}

Servicio::~Servicio() { parar(); }

// The library reads ruta as a pattern, not as plain text. The handler owns the page and serves it
// to every request. The route table is not under cerrojo_, so routes belong before arrancar.
void Servicio::pagina(const std::string& ruta, std::string html) {
    servidor_.Get(ruta, [html = std::move(html)](const httplib::Request&, httplib::Response& r) {
        r.set_content(html, "text/html; charset=utf-8");
    });
}

void Servicio::adjunto(const std::string& ruta, std::string contenido) {
    servidor_.Get(
        ruta, [contenido = std::move(contenido)](const httplib::Request&, httplib::Response& r) {
            // The header makes the web view download the content instead of showing it.
            r.set_header("Content-Disposition", "attachment");
            r.set_content(contenido, "application/octet-stream");
        });
}

void Servicio::arrancar() {
    if (en_marcha_) return;
    // IPv4 only, so that a host name cannot resolve to an IPv6 address and bind there.
    servidor_.set_address_family(AF_INET);
    const auto hasta = std::chrono::steady_clock::now() + kEsperaPuerto;
    bool avisado = false;
    // Binding happens on the caller's thread, so a busy port throws here instead of failing unseen
    // in hilo_. A throw leaves en_marcha_ false, and the destructor then has nothing to stop.
    while (!servidor_.bind_to_port(anfitrion_, puerto_)) {
        if (std::chrono::steady_clock::now() >= hasta)
            throw std::runtime_error("el puerto de la fixtura está ocupado: " +
                                     std::to_string(puerto_));
        if (!avisado) {
            std::printf("el puerto de la fixtura está ocupado: %d; se espera hasta %lld s\n",
                        puerto_, static_cast<long long>(kEsperaPuerto.count()));
            std::fflush(stdout);
            avisado = true;
        }
        std::this_thread::sleep_for(200ms);
    }
    // The port is already bound when the thread starts, so a case may start the program as soon as
    // arrancar returns.
    hilo_ = std::thread([this] { servidor_.listen_after_bind(); });
    en_marcha_ = true;
}

// Does nothing when the service is not running, so a case may stop it early and leave the
// destructor to call it again.
void Servicio::parar() {
    if (!en_marcha_) return;
    servidor_.stop();
    // The handlers use this object's members, so the thread must have ended before they are
    // destroyed.
    if (hilo_.joinable()) hilo_.join();
    en_marcha_ = false;
}

std::optional<Json> Servicio::esperar(const std::string& tipo, std::chrono::milliseconds plazo,
                                      std::size_t desde) {
    return esperar(std::vector<std::string>{tipo}, plazo, desde);
}

// Gives the first report at or after index desde whose type is in tipos, or nullopt once plazo
// runs out. With types a, b, a and desde 1, waiting for "a" gives the third.
std::optional<Json> Servicio::esperar(const std::vector<std::string>& tipos,
                                      std::chrono::milliseconds plazo, std::size_t desde) {
    std::unique_lock l(cerrojo_);
    std::optional<Json> hallado;
    // The condition is checked before the first sleep, so a report that came earlier counts at
    // once. Wakings for other types or for rejected bodies just check again.
    cambio_.wait_for(l, plazo, [&] {
        for (std::size_t i = desde; i < informes_.size(); ++i) {
            const auto t = informes_[i].value("tipo", "");
            if (std::find(tipos.begin(), tipos.end(), t) != tipos.end()) {
                // Copied while locked: a later push_back may move the vector's elements.
                hallado = informes_[i];
                return true;
            }
        }
        return false;
    });
    return hallado;
}

std::vector<Json> Servicio::informes() const {
    std::lock_guard l(cerrojo_);
    return informes_;
}

// Read before an action and passed to esperar as desde, it keeps older reports from satisfying the
// wait.
std::size_t Servicio::cuantos() const {
    std::lock_guard l(cerrojo_);
    return informes_.size();
}

// Nothing is pushed to the page: the order waits until a request to /orden asks with the same
// name.
void Servicio::ordenar(Json orden, const std::string& para) {
    std::lock_guard l(cerrojo_);
    ordenes_[para].push_back(std::move(orden));
}

// Affects the root page from its next request on; one already served keeps the value it was given.
void Servicio::retener_lista(bool si) {
    std::lock_guard l(cerrojo_);
    retener_lista_ = si;
}

int Servicio::pedidas_raiz() const {
    std::lock_guard l(cerrojo_);
    return pedidas_raiz_;
}

// --- Gestor ---

Gestor::Gestor() {
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        const int nulo = open("/dev/null", O_WRONLY);
        if (nulo >= 0) {
            dup2(nulo, STDOUT_FILENO);
            dup2(nulo, STDERR_FILENO);
            close(nulo);
        }
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Once it manages the screen it names its check window on the root window, within a few
    // seconds even on a loaded machine.
    const auto hasta = std::chrono::steady_clock::now() + 30s;
    for (;;) {
        // The property's line holds "window id" once it is set, which is what tells a managed
        // screen from a bare one.
        const auto r = ejecutar({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"});
        if (r && r->find("window id") != std::string::npos) return;
        // waitpid gives 0 while openbox runs. Anything else means it has ended, for instance with
        // 127 when it is not installed, and there is no point in waiting out the 30 s.
        if (std::chrono::steady_clock::now() >= hasta || waitpid(pid_, nullptr, WNOHANG) != 0) {
            // A constructor that throws does not get its destructor run, so a child still running
            // has to be ended and reaped here.
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            throw std::runtime_error("openbox no tomó la pantalla");
        }
        std::this_thread::sleep_for(50ms);
    }
}

Gestor::~Gestor() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

// --- Carpeta ---

Carpeta::Carpeta() {
    // mkdtemp writes the final name over the X's, so it needs a writable string of our own.
    std::string plantilla = (fs::temp_directory_path() / "tirk-extremo-XXXXXX").string();
    if (mkdtemp(plantilla.data()) == nullptr) throw std::runtime_error("mkdtemp");
    raiz_ = plantilla;
    for (const char* c : {"config", "datos", "ejecucion", "tmp"}) fs::create_directory(raiz_ / c);
    // The XDG rules ask for a runtime folder that its owner alone can enter, whatever the umask
    // gave.
    fs::permissions(raiz_ / "ejecucion", fs::perms::owner_all, fs::perm_options::replace);
}

Carpeta::~Carpeta() {
    // Kept when asked, to look at a failed case's log and screenshots.
    if (std::getenv("TIRK_EXTREMO_GUARDAR") != nullptr) return;
    // The error_code form does not throw on a failed removal, which in a destructor would end the
    // test process.
    std::error_code e;
    fs::remove_all(raiz_, e);
}

// --- Programa ---

Programa::Programa(const Carpeta& carpeta, std::vector<std::string> argumentos, std::string nombre,
                   std::filesystem::path ejecutable)
    : salida_(carpeta.raiz() / (nombre + ".log")) {
    // The environment is copied at this moment, so a variable meant for the program must be set
    // before it is constructed. The names replaced below are left out first: with two entries of
    // one name, which one counts would depend on the reader.
    std::vector<std::string> entorno;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view v(*e);
        if (v.starts_with("XDG_CONFIG_HOME=") || v.starts_with("XDG_DATA_HOME=") ||
            v.starts_with("XDG_RUNTIME_DIR=") || v.starts_with("TMPDIR=") ||
            v.starts_with("XDG_CACHE_HOME=") || v.starts_with("XDG_STATE_HOME=") ||
            v.starts_with("ASAN_OPTIONS=") || v.starts_with("UBSAN_OPTIONS=") ||
            v.starts_with("GDK_BACKEND=") || v.starts_with("NO_AT_BRIDGE="))
            continue;
        entorno.emplace_back(v);
    }
    const auto& r = carpeta.raiz();
    entorno.push_back("XDG_CONFIG_HOME=" + (r / "config").string());
    entorno.push_back("XDG_DATA_HOME=" + (r / "datos").string());
    entorno.push_back("XDG_CACHE_HOME=" + (r / "datos" / "cache").string());
    entorno.push_back("XDG_STATE_HOME=" + (r / "datos" / "estado").string());
    entorno.push_back("XDG_RUNTIME_DIR=" + (r / "ejecucion").string());
    entorno.push_back("TMPDIR=" + (r / "tmp").string());
    // WebKit and GTK keep caches for the life of the process, which the leak checker would
    // report; the suppressions file says why WebKit's objects trip the vptr check.
    entorno.emplace_back("ASAN_OPTIONS=detect_leaks=0");
    entorno.push_back(std::string("UBSAN_OPTIONS=print_stacktrace=1:suppressions=") + TIRK_FIXTURA +
                      "/../ubsan.supp");
    entorno.emplace_back("GDK_BACKEND=x11");
    entorno.emplace_back("NO_AT_BRIDGE=1");

    std::vector<std::string> argv{ejecutable.empty() ? std::string(TIRK_PROGRAMA)
                                                     : ejecutable.string()};
    for (auto& a : argumentos) argv.push_back(std::move(a));

    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        // A group of its own, so that the web processes it starts go with it.
        setpgid(0, 0);
        // The log is truncated, so a second program in the same folder needs another nombre to
        // keep the first one's output.
        const int fd = open(salida_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            dup2(fd, STDOUT_FILENO);
            dup2(fd, STDERR_FILENO);
            close(fd);
        }
        std::vector<char*> a, e;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : entorno) e.push_back(s.data());
        e.push_back(nullptr);
        // execve does not search PATH: the program has to be given by its path.
        execve(a[0], a.data(), e.data());
        _exit(127);
    }
    // Set by parent and child alike, since either may run first: the group must exist before a
    // signal to -pid_, and before the program starts processes of its own.
    setpgid(pid_, pid_);
}

// SIGTERM goes to the program alone, so it can close in order. If it has not ended after 10 s, its
// whole group is killed and a further 5 s are given to reap it.
Programa::~Programa() {
    if (!fin_) {
        senal(SIGTERM);
        if (!esperar_fin(10s)) {
            kill(-pid_, SIGKILL);
            esperar_fin(5s);
        }
    }
    // Whatever of the group outlived the program (web processes).
    kill(-pid_, SIGKILL);
}

std::string Programa::salida() const { return leer(salida_); }

// Looks for texto anywhere in the log from its start, so a line printed before the call counts,
// and so does a part of a line.
bool Programa::esperar_linea(const std::string& texto, std::chrono::milliseconds plazo) const {
    const auto hasta = std::chrono::steady_clock::now() + plazo;
    for (;;) {
        if (salida().find(texto) != std::string::npos) return true;
        if (std::chrono::steady_clock::now() >= hasta) return false;
        std::this_thread::sleep_for(100ms);
    }
}

std::optional<int> Programa::esperar_fin(std::chrono::milliseconds plazo) {
    // A process can be reaped once, so its result is kept and later calls answer from it.
    if (fin_) return fin_;
    const auto hasta = std::chrono::steady_clock::now() + plazo;
    for (;;) {
        int estado = 0;
        const pid_t r = waitpid(pid_, &estado, WNOHANG);
        if (r == pid_) {
            // A death by signal is given as shells do, 128 plus its number: SIGTERM, 15, gives
            // 143.
            fin_ = WIFEXITED(estado) ? WEXITSTATUS(estado) : 128 + WTERMSIG(estado);
            return fin_;
        }
        if (std::chrono::steady_clock::now() >= hasta) return std::nullopt;
        std::this_thread::sleep_for(50ms);
    }
}

void Programa::senal(int numero) const {
    // Once reaped, the number may belong to another process, so nothing is sent.
    if (!fin_) kill(pid_, numero);
}

// The condition runs at least once, even with a zero plazo, and again about every 100 ms, so its
// side effects repeat. The deadline is checked between runs: a slow condition can overrun it.
bool esperar(const std::function<bool()>& condicion, std::chrono::milliseconds plazo) {
    const auto hasta = std::chrono::steady_clock::now() + plazo;
    for (;;) {
        if (condicion()) return true;
        if (std::chrono::steady_clock::now() >= hasta) return false;
        std::this_thread::sleep_for(100ms);
    }
}

// --- web processes ---

std::vector<pid_t> procesos_web(pid_t padre) {
    std::vector<pid_t> encontrados;
    std::vector<pid_t> pendientes{padre};
    // Walk the descendants: WebKit may start its web processes through a helper.
    while (!pendientes.empty()) {
        const pid_t p = pendientes.back();
        pendientes.pop_back();
        for (const auto& d : fs::directory_iterator("/proc")) {
            const auto nombre = d.path().filename().string();
            if (nombre.find_first_not_of("0123456789") != std::string::npos) continue;
            // If the process has just ended, the text is empty, the extraction fails and ppid
            // stays 0, so the entry is passed over.
            std::istringstream stat(leer(d.path() / "stat"));
            std::string pid, cmd, estado;
            pid_t ppid = 0;
            // The command sits in parentheses and never holds a blank for WebKit's processes.
            stat >> pid >> cmd >> estado >> ppid;
            if (ppid != p) continue;
            const pid_t hijo = std::stoi(nombre);
            // Every child is queued, web process or not, because the ones sought may be its
            // children. The result does not include padre itself.
            pendientes.push_back(hijo);
            if (leer(d.path() / "cmdline").find("WebKitWebProcess") != std::string::npos)
                encontrados.push_back(hijo);
        }
    }
    return encontrados;
}

// --- screenshots ---

std::array<int, 3> Captura::pixel(int x, int y) const {
    // Rows from the top, three bytes a pixel: with ancho 1600, pixel (2, 1) starts at (1600 + 2) *
    // 3 = 4806. x and y must lie inside the image; nothing here checks them.
    const auto i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(ancho) +
                    static_cast<std::size_t>(x)) *
                   3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

bool Captura::uniforme() const {
    // Each pixel is compared with the first, so an image of one pixel, or with none, counts as
    // uniform.
    for (std::size_t i = 3; i + 2 < rgb.size(); i += 3)
        if (rgb[i] != rgb[0] || rgb[i + 1] != rgb[1] || rgb[i + 2] != rgb[2]) return false;
    return true;
}

std::optional<Captura> capturar(const fs::path& png) {
    if (!ejecutar({"import", "-window", "root", png.string()})) return std::nullopt;
    // Plain PPM: a header we read ourselves, then the pixels.
    const auto ppm = png.string() + ".ppm";
    // Eight bits a channel give the maximum of 255 required below, and so one byte per channel.
    if (!ejecutar({"convert", png.string(), "-depth", "8", ppm})) return std::nullopt;
    const std::string datos = leer(ppm);
    std::istringstream s(datos);
    std::string magia;
    int maximo = 0;
    Captura c;
    s >> magia >> c.ancho >> c.alto >> maximo;
    if (magia != "P6" || maximo != 255 || c.ancho <= 0 || c.alto <= 0) return std::nullopt;
    // A single blank ends the header. Skipping blanks in general would also eat first pixels whose
    // bytes happen to look like one.
    s.get();
    const auto bytes = static_cast<std::size_t>(c.ancho) * static_cast<std::size_t>(c.alto) * 3;
    // For "P6", "1600 1000" and "255" on lines of their own the pixels start at byte 17, and
    // 4,800,000 bytes must follow. A shorter file is refused; extra bytes are ignored.
    const auto inicio = static_cast<std::size_t>(s.tellg());
    if (datos.size() < inicio + bytes) return std::nullopt;
    c.rgb.assign(datos.begin() + static_cast<std::ptrdiff_t>(inicio),
                 datos.begin() + static_cast<std::ptrdiff_t>(inicio + bytes));
    return c;
}

std::vector<VentanaX> ventanas_x(const std::string& titulo) {
    std::vector<VentanaX> r;
    // The anchors keep "Tirk" from matching a longer title. xdotool takes the name as a regular
    // expression, so special characters in titulo are not literal.
    const auto ids = ejecutar({"xdotool", "search", "--onlyvisible", "--name", "^" + titulo + "$"});
    if (!ids) return r;
    std::istringstream lista(*ids);
    std::string id;
    while (std::getline(lista, id)) {
        if (id.empty()) continue;
        const auto g = ejecutar({"xdotool", "getwindowgeometry", "--shell", id});
        // A window may close between the search and this question; it is left out and the rest
        // still count.
        if (!g) continue;
        VentanaX v{.id = id};
        std::istringstream s(*g);
        std::string linea;
        while (std::getline(s, linea)) {
            const auto igual = linea.find('=');
            if (igual == std::string::npos) continue;
            const auto clave = linea.substr(0, igual);
            // The lines look like WIDTH=1600, and the number starts just after the sign. Keys not
            // named below are ignored.
            const int n = std::atoi(linea.c_str() + igual + 1);
            if (clave == "X") v.x = n;
            if (clave == "Y") v.y = n;
            if (clave == "WIDTH") v.ancho = n;
            if (clave == "HEIGHT") v.alto = n;
        }
        if (v.ancho > 0 && v.alto > 0) r.push_back(v);
    }
    return r;
}

std::optional<std::array<int, 4>> geometria_ventana(const std::string& titulo) {
    std::optional<std::array<int, 4>> mayor;
    for (const auto& v : ventanas_x(titulo)) {
        // Compares areas, width times height; on a tie the window found first stays.
        if (!mayor || v.ancho * v.alto > (*mayor)[2] * (*mayor)[3])
            mayor = std::array<int, 4>{v.x, v.y, v.ancho, v.alto};
    }
    return mayor;
}

// The window manager lists its windows from the bottom of the stack to the top, so the last id is
// the uppermost window. An absent property gives an empty list.
std::vector<unsigned long> pila_del_gestor() {
    std::vector<unsigned long> ids;
    const auto r = ejecutar({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"});
    if (!r) return ids;
    const auto almohadilla = r->find('#');
    if (almohadilla == std::string::npos) return ids;
    // After the mark come hexadecimal ids parted by commas, such as "0x1400003, 0x1600007". stoul
    // skips the leading blank and accepts the 0x in base 16.
    std::istringstream lista(r->substr(almohadilla + 1));
    std::string id;
    while (std::getline(lista, id, ',')) ids.push_back(std::stoul(id, nullptr, 16));
    return ids;
}

std::string propiedad_x(unsigned long id, const std::string& nombre) {
    // A failed xprop, for instance on a window already gone, gives an empty string.
    return ejecutar({"xprop", "-id", std::to_string(id), nombre}).value_or("");
}

std::vector<std::string> ventanas_de_tipo(const std::string& tipo) {
    std::vector<std::string> r;
    // Only windows with a class: every toplevel GTK makes has one.
    const auto ids = ejecutar({"xdotool", "search", "--onlyvisible", "--classname", "."});
    if (!ids) return r;
    std::istringstream lista(*ids);
    std::string id;
    while (std::getline(lista, id)) {
        const auto tipos = ejecutar({"xprop", "-id", id, "_NET_WM_WINDOW_TYPE"});
        // A window may declare several types on this line; it is taken if tipo appears in any of
        // them.
        if (tipos && tipos->find(tipo) != std::string::npos) r.push_back(id);
    }
    return r;
}

// True when xdotool ran and ended with status 0; its output is dropped. Each element is one
// argument, with no quoting. The call blocks until xdotool ends, so a "--sync" action is finished
// on return.
bool xdotool(const std::vector<std::string>& argumentos) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), argumentos.begin(), argumentos.end());
    return ejecutar(argv).has_value();
}

}  // namespace tirk::extremo
