#pragma once

// A loopback file server for the download tests, plain or TLS, that stops with the test:
//   /estado/{n}        answers status n with a short body (204 and 304 with none)
//   /archivo/{nombre}  a fixed body with its length
//   /sin-largo         a chunked body, no length
//   /redir/{n}         n redirects in a row, then the fixed body
//   /cortado           announces 100 bytes, sends 50 and closes
//   /lento             a chunked body whose pieces the test releases one by one
//   /mudo              never answers
//   /estancado         sends its headers and one piece, then nothing
//   /comprimido        the fixed body gzip-encoded, whatever the request accepts; the last
//                      request's Accept-Encoding is kept

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tirk::prueba {

inline constexpr std::string_view kCuerpo = "contenido de prueba\n";
// kCuerpo as gzip writes it (no name, no time).
inline constexpr std::string_view kCuerpoGzip{
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\xce\xcf\x2b\x49\xcd\xcb\x4c\xc9\x57\x48\x49"
    "\x55\x28\x28\x2a\x4d\x4d\x4a\xe4\x02\x00\xab\x12\x59\xe5\x14\x00\x00\x00",
    40};

class ServidorDescargas {
  public:
    explicit ServidorDescargas(const std::filesystem::path& certificado = {},
                               const std::filesystem::path& clave = {}) {
        if (certificado.empty()) {
            servidor_ = std::make_unique<httplib::Server>();
        } else {
            servidor_ = std::make_unique<httplib::SSLServer>(certificado.c_str(), clave.c_str());
        }
        auto& s = *servidor_;
        s.Get(R"(/estado/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.status = std::stoi(req.matches[1]);
            if (res.status != 204 && res.status != 304) res.set_content("error", "text/plain");
        });
        s.Get(R"(/archivo/.*)", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(kCuerpo), "application/octet-stream");
        });
        s.Get("/sin-largo", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [](std::size_t, httplib::DataSink& sumidero) {
                                                 sumidero.write(kCuerpo.data(), kCuerpo.size());
                                                 sumidero.done();
                                                 return true;
                                             });
        });
        s.Get(R"(/redir/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            const int n = std::stoi(req.matches[1]);
            if (n == 0) {
                res.set_content(std::string(kCuerpo), "application/octet-stream");
            } else {
                res.set_redirect("/redir/" + std::to_string(n - 1), 302);
            }
        });
        s.Get("/cortado", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(100, "application/octet-stream",
                                     [](std::size_t, std::size_t, httplib::DataSink& sumidero) {
                                         const std::string mitad(50, 'x');
                                         sumidero.write(mitad.data(), mitad.size());
                                         return false;
                                     });
        });
        s.Get("/lento", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "application/octet-stream", [this](std::size_t, httplib::DataSink& sumidero) {
                    std::unique_lock bloqueo(mutex_);
                    cambio_.wait(bloqueo, [this] { return parando_ || piezas_ > 0 || fin_lento_; });
                    if (parando_) return false;
                    if (piezas_ > 0) {
                        --piezas_;
                        bloqueo.unlock();
                        sumidero.write("0123456789", 10);
                        return true;
                    }
                    sumidero.done();
                    return true;
                });
        });
        s.Get("/mudo", [this](const httplib::Request&, httplib::Response& res) {
            std::unique_lock bloqueo(mutex_);
            ++mudos_;
            cambio_.notify_all();
            cambio_.wait(bloqueo, [this] { return parando_; });
            res.status = 200;
        });
        s.Get("/estancado", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(
                1000, "application/octet-stream",
                [this](std::size_t desde, std::size_t, httplib::DataSink& sumidero) {
                    if (desde == 0) {
                        sumidero.write("primero", 7);
                        return true;
                    }
                    std::unique_lock bloqueo(mutex_);
                    cambio_.wait(bloqueo, [this] { return parando_; });
                    return false;
                });
        });
        s.Get("/comprimido", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard bloqueo(mutex_);
                acepta_ = req.has_header("Accept-Encoding")
                              ? std::optional(req.get_header_value("Accept-Encoding"))
                              : std::nullopt;
            }
            res.set_header("Content-Encoding", "gzip");
            res.set_content(std::string(kCuerpoGzip), "application/octet-stream");
        });
        puerto_ = servidor_->bind_to_any_port("127.0.0.1");
        hilo_ = std::thread([this] { servidor_->listen_after_bind(); });
        // stop() is ignored until the server runs: a server stopped too early never ends.
        while (puerto_ > 0 && !servidor_->is_running()) std::this_thread::yield();
    }

    ~ServidorDescargas() {
        {
            std::lock_guard bloqueo(mutex_);
            parando_ = true;
            cambio_.notify_all();
        }
        servidor_->stop();
        hilo_.join();
    }

    ServidorDescargas(const ServidorDescargas&) = delete;
    ServidorDescargas& operator=(const ServidorDescargas&) = delete;

    [[nodiscard]] bool valido() const { return puerto_ > 0; }
    [[nodiscard]] std::string url(std::string_view camino,
                                  std::string_view esquema = "http") const {
        return std::string(esquema) + "://127.0.0.1:" + std::to_string(puerto_) +
               std::string(camino);
    }

    // Lets one more piece of "/lento" go out; `terminar` ends its body instead.
    void soltar_pieza() {
        std::lock_guard bloqueo(mutex_);
        ++piezas_;
        cambio_.notify_all();
    }
    void terminar_lento() {
        std::lock_guard bloqueo(mutex_);
        fin_lento_ = true;
        cambio_.notify_all();
    }
    // The Accept-Encoding of the last request for "/comprimido"; none when it had none.
    [[nodiscard]] std::optional<std::string> acepta() {
        std::lock_guard bloqueo(mutex_);
        return acepta_;
    }
    // Waits (bounded) until "/mudo" holds `n` requests.
    bool esperar_mudos(int n) {
        std::unique_lock bloqueo(mutex_);
        return cambio_.wait_for(bloqueo, std::chrono::seconds(30), [&] { return mudos_ >= n; });
    }

  private:
    std::unique_ptr<httplib::Server> servidor_;
    int puerto_ = -1;
    std::thread hilo_;
    std::mutex mutex_;
    std::condition_variable cambio_;
    bool parando_ = false;
    int piezas_ = 0;
    bool fin_lento_ = false;
    int mudos_ = 0;
    std::optional<std::string> acepta_;
};

// A self-signed certificate for 127.0.0.1 made with openssl in `carpeta`; false when openssl
// failed.
inline bool hacer_certificado(const std::filesystem::path& carpeta,
                              std::filesystem::path& certificado, std::filesystem::path& clave) {
    certificado = carpeta / "cert.pem";
    clave = carpeta / "clave.pem";
    const auto orden =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
        "-addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout '" +
        clave.string() + "' -out '" + certificado.string() + "' >/dev/null 2>&1";
    return std::system(orden.c_str()) == 0;
}

}  // namespace tirk::prueba
