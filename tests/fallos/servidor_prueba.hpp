#pragma once

// A loopback store endpoint for the tests: answers a chosen status, or holds the request
// until the test lets it go. Plain HTTP, or HTTPS with a certificate made for the test.

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/apoyo/carpeta_temporal.hpp"

namespace tirk::prueba {

struct Recibido {
    std::string auth;
    std::string tipo;
    std::string agente;
    std::string cuerpo;
};

class ServidorPrueba {
  public:
    // `certificado` and `clave` empty: plain HTTP.
    explicit ServidorPrueba(int estado = 200, const std::filesystem::path& certificado = {},
                            const std::filesystem::path& clave = {})
        : estado_(estado) {
        if (certificado.empty()) {
            servidor_ = std::make_unique<httplib::Server>();
        } else {
            servidor_ = std::make_unique<httplib::SSLServer>(certificado.c_str(), clave.c_str());
        }
        servidor_->Post(R"(/api/(\d+)/store/)", [this](const httplib::Request& req,
                                                       httplib::Response& res) {
            {
                std::unique_lock bloqueo(mutex_);
                recibidos_.push_back({req.get_header_value("X-Sentry-Auth"),
                                      req.get_header_value("Content-Type"),
                                      req.get_header_value("User-Agent"), req.body});
                cambio_.notify_all();
                cambio_.wait(bloqueo, [this] { return !retener_; });
            }
            res.status = estado_.load();
            if (!cuerpo_tardio_) {
                res.set_content("{\"id\":\"x\"}", "application/json");
                return;
            }
            // Status and headers go out now; the body waits until the server stops.
            res.set_content_provider(2, "application/json",
                                     [this](std::size_t, std::size_t, httplib::DataSink& sumidero) {
                                         std::unique_lock bloqueo(mutex_);
                                         cambio_.wait(bloqueo, [this] { return parando_; });
                                         sumidero.write("{}", 2);
                                         return true;
                                     });
        });
        puerto_ = servidor_->bind_to_any_port("127.0.0.1");
        hilo_ = std::thread([this] { servidor_->listen_after_bind(); });
        // stop() is ignored until the server runs: a server stopped too early never ends.
        while (puerto_ > 0 && !servidor_->is_running()) std::this_thread::yield();
    }

    ~ServidorPrueba() {
        {
            std::lock_guard bloqueo(mutex_);
            parando_ = true;
        }
        soltar();
        servidor_->stop();
        hilo_.join();
    }

    ServidorPrueba(const ServidorPrueba&) = delete;
    ServidorPrueba& operator=(const ServidorPrueba&) = delete;

    [[nodiscard]] bool valido() const { return puerto_ > 0; }
    [[nodiscard]] std::string url(std::string_view esquema = "http") const {
        return std::string(esquema) + "://127.0.0.1:" + std::to_string(puerto_) + "/api/1/store/";
    }
    void fijar_estado(int estado) { estado_ = estado; }

    // From now on answers send their status and headers, and their body only when the server
    // stops.
    void retrasar_cuerpo() { cuerpo_tardio_ = true; }

    // From now on requests are held until `soltar`.
    void retener() {
        std::lock_guard bloqueo(mutex_);
        retener_ = true;
    }
    void soltar() {
        std::lock_guard bloqueo(mutex_);
        retener_ = false;
        cambio_.notify_all();
    }

    [[nodiscard]] std::vector<Recibido> recibidos() const {
        std::lock_guard bloqueo(mutex_);
        return recibidos_;
    }
    // Waits (bounded, for a thread of the code under test) until `cuantos` requests came.
    bool esperar_recibidos(std::size_t cuantos) {
        std::unique_lock bloqueo(mutex_);
        return cambio_.wait_for(bloqueo, std::chrono::seconds(30),
                                [&] { return recibidos_.size() >= cuantos; });
    }

  private:
    std::atomic<int> estado_;
    std::unique_ptr<httplib::Server> servidor_;
    int puerto_ = -1;
    std::thread hilo_;
    mutable std::mutex mutex_;
    std::condition_variable cambio_;
    std::vector<Recibido> recibidos_;
    bool retener_ = false;
    bool parando_ = false;
    std::atomic<bool> cuerpo_tardio_ = false;
};

inline std::string leer_todo(const std::filesystem::path& ruta) {
    std::ifstream f(ruta, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void escribir_todo(const std::filesystem::path& ruta, std::string_view texto) {
    std::ofstream f(ruta, std::ios::binary | std::ios::trunc);
    f.write(texto.data(), static_cast<std::streamsize>(texto.size()));
}

}  // namespace tirk::prueba
