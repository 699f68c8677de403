#include "comun/hilos.hpp"

#include <fmt/core.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>

namespace tirk {

namespace {

// Linux keeps 15 bytes of a thread name plus the terminator.
constexpr std::size_t kMaxNombreSistema = 15;

// What the crash-report handler needs to write a report, with room to spare.
constexpr std::size_t kPilaSenales = 64 * 1024;

// The full name, set when a thread of ours starts and pointing into the state that thread holds
// until it ends. A thread-local of a type with a destructor registers that destructor, which
// allocates, on its first use in each thread: a fatal-signal handler reading the name on a
// thread that never touched it would call the allocator, and a fault inside the allocator
// would then hang the process. A plain pointer costs nothing on any thread.
thread_local const std::string* nombre_propio = nullptr;

std::string texto_del_sistema(int codigo) {
    return fmt::format("{} (código {})", std::system_category().message(codigo), codigo);
}

// The longest prefix that fits and does not split a UTF-8 sequence.
std::string nombre_para_el_sistema(std::string_view nombre) {
    if (nombre.size() <= kMaxNombreSistema) return std::string(nombre);
    std::size_t corte = kMaxNombreSistema;
    while (corte > 0 && (static_cast<unsigned char>(nombre[corte]) & 0xC0U) == 0x80U) --corte;
    return std::string(nombre.substr(0, corte));
}

}  // namespace

struct Hilo::Estado {
    std::string nombre;
    std::function<void()> cuerpo;
    std::expected<void, FalloEnHilo> resultado;
    pthread_t id{};
    bool unible = false;
};

void* Hilo::arrancar(void* arg) {
    // The new thread holds its own reference, so a detached thread outlives its handle.
    auto* propio = static_cast<std::shared_ptr<Hilo::Estado>*>(arg);
    std::shared_ptr<Hilo::Estado> estado = std::move(*propio);
    delete propio;
    nombre_propio = &estado->nombre;
    if (!estado->nombre.empty()) {
        pthread_setname_np(pthread_self(), nombre_para_el_sistema(estado->nombre).c_str());
    }
    // A signal handler needs a stack of its own, or a stack overflow on this thread would
    // kill the process before anything could be reported. It is left unwritten, so that its
    // pages cost memory only on the thread that ever takes a signal.
    auto pila_senales = std::make_unique_for_overwrite<char[]>(kPilaSenales);
    stack_t pila{};
    pila.ss_sp = pila_senales.get();
    pila.ss_size = kPilaSenales;
    stack_t anterior{};
    const bool con_pila = sigaltstack(&pila, &anterior) == 0;
    auto cuerpo = std::move(estado->cuerpo);
    estado->resultado = contener_fallo(cuerpo);
    // The stack the thread had before goes back, not none: whoever set it (a sanitizer's
    // runtime sets one on every thread) frees it at the thread's end only if it finds it
    // there, and would otherwise leave one mapping behind for every thread.
    if (con_pila) sigaltstack(&anterior, nullptr);
    // The state goes with this frame; the thread's exit work must not read its name there.
    nombre_propio = nullptr;
    return nullptr;
}

std::string_view nombre_del_hilo() noexcept {
    if (nombre_propio != nullptr) return *nombre_propio;
    // Threads not started here: only the process's first thread has a name of ours. Both
    // calls are plain system calls, safe in a signal handler.
    if (static_cast<pid_t>(syscall(SYS_gettid)) == getpid()) return "main";
    return {};
}

void senales_de_fallo_en_pila_propia() noexcept {
    for (const int senal : {SIGSEGV, SIGBUS}) {
        struct sigaction accion {};
        if (sigaction(senal, nullptr, &accion) != 0) continue;
        const bool con_manejador = (accion.sa_flags & SA_SIGINFO) != 0 ||
                                   (accion.sa_handler != SIG_DFL && accion.sa_handler != SIG_IGN);
        if (!con_manejador || (accion.sa_flags & SA_ONSTACK) != 0) continue;
        accion.sa_flags |= SA_ONSTACK;
        sigaction(senal, &accion, nullptr);
    }
}

Hilo::Hilo(std::shared_ptr<Estado> estado) noexcept : estado_(std::move(estado)) {}
Hilo::Hilo(Hilo&&) noexcept = default;

Hilo& Hilo::operator=(Hilo&& otro) noexcept {
    if (this != &otro) {
        soltar();
        estado_ = std::move(otro.estado_);
    }
    return *this;
}

Hilo::~Hilo() { soltar(); }

std::expected<void, FalloEnHilo> Hilo::unir() {
    if (!unible()) return std::unexpected(FalloEnHilo{"el hilo ya no se puede esperar"});
    pthread_join(estado_->id, nullptr);
    estado_->unible = false;
    return std::move(estado_->resultado);
}

void Hilo::soltar() {
    if (!unible()) return;
    pthread_detach(estado_->id);
    estado_->unible = false;
}

bool Hilo::unible() const noexcept { return estado_ && estado_->unible; }

const std::string& Hilo::nombre() const noexcept {
    static const std::string vacio;
    return estado_ ? estado_->nombre : vacio;
}

std::expected<Hilo, std::string> lanzar_hilo(std::string nombre, std::size_t pila,
                                             std::function<void()> cuerpo) {
    auto estado = std::make_shared<Hilo::Estado>();
    estado->nombre = std::move(nombre);
    estado->cuerpo = std::move(cuerpo);

    pthread_attr_t atributos;
    if (int rc = pthread_attr_init(&atributos); rc != 0)
        return std::unexpected(texto_del_sistema(rc));
    struct Liberar {
        pthread_attr_t* a;
        ~Liberar() { pthread_attr_destroy(a); }
    } liberar{&atributos};
    if (int rc =
            pthread_attr_setstacksize(&atributos, std::max<std::size_t>(pila, PTHREAD_STACK_MIN));
        rc != 0) {
        return std::unexpected(texto_del_sistema(rc));
    }

    auto* para_el_hilo = new std::shared_ptr<Hilo::Estado>(estado);
    pthread_t id{};
    if (int rc = pthread_create(&id, &atributos, &Hilo::arrancar, para_el_hilo); rc != 0) {
        delete para_el_hilo;
        return std::unexpected(texto_del_sistema(rc));
    }
    // Named here too, not only by the thread itself: whoever started it may look for it by name
    // (in /proc, in a debugger) as soon as this returns, before the thread has run at all. A
    // thread that already ended has no name left to set; its handle stays valid until joined.
    if (!estado->nombre.empty()) {
        (void)pthread_setname_np(id, nombre_para_el_sistema(estado->nombre).c_str());
    }
    estado->id = id;
    estado->unible = true;
    return Hilo(std::move(estado));
}

}  // namespace tirk
